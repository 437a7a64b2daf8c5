// A folder's browse over the network: answers become records, capped answers
// are paged, every object of every answer is kept, the folder bound holds, and
// every failure is traced.
#include "tests/directory/directory_fixture.h"
#include "tests/support/environment.h"

namespace lumenhall {
namespace {

using testing::TraceLinesSince;
using testing::TraceMark;

// Runs browses of a NetworkRoot over a scripted network and checks the three things a browse
// leaves behind: the records, the log of requests and the trace lines. A test queues its answers
// with Script first, then browses, then reads the results. The request log and the trace keep
// growing, so tests note their length beforehand and judge what was added. Paging tables go
// through ExpectPaging on one shared root, while the folder bound needs a new root per case. The
// last tests cover how the answer wait is read from the environment.
struct PagingCase;

class BrowseTest : public DirectoryTest {
 protected:
  // Browse dereferences root_, which is null until MakeRoot has run, so these tests begin with a
  // root and one known server, udn-1. The root gets the default wait of 2000 ms, which the timeout
  // case below names in its trace line.
  void SetUp() override {
    MakeRoot();
    network_.Arrive("udn-1", "Server");
  }
  // Takes the case by reference because PagingCase is still incomplete here; it is defined after
  // the helpers.
  void ExpectPaging(const PagingCase& c);
};

// Keeps order and repeats, so comparing the result shows a lost, doubled or reordered record.
std::vector<std::string> Titles(const std::vector<MediaObjectRecord>& records) {
  std::vector<std::string> titles;
  for (const MediaObjectRecord& record : records) titles.push_back(Utf8(record.GetTitle()->Text()));
  return titles;
}

// Pass as from the log's length before the browse; requests of earlier cases are then left out.
std::vector<uint32_t> StartingIndexes(const std::vector<ScriptedRequest>& requests, size_t from) {
  std::vector<uint32_t> starts;
  for (size_t i = from; i < requests.size(); ++i) starts.push_back(requests[i].startingIndex);
  return starts;
}

// With an empty identifier, an object cannot be recognised as one already seen, which is what the
// cases with missing identifiers turn on.
ContentObject Unnamed(const std::string& title) {
  return Item("", title);
}

// Scripted answers for one browse, and what it must ask and keep.
struct PagingCase {
  const char* name;
  std::vector<ScriptedAnswer> answers;
  // Its length also fixes the number of requests: {0, 4, 8} means exactly three.
  std::vector<uint32_t> startingIndexes;
  std::vector<std::string> titles;
};

// A case must script as many answers as it expects requests, since nothing clears the queue
// between cases and a leftover answer would go to the next one.
void BrowseTest::ExpectPaging(const PagingCase& c) {
  for (const ScriptedAnswer& answer : c.answers) network_.Script(answer);
  size_t before = network_.Requests().size();
  std::vector<MediaObjectRecord> records = Browse("udn-1", "0");
  const std::vector<ScriptedRequest> requests = network_.Requests();
  EXPECT_EQ(StartingIndexes(requests, before), c.startingIndexes) << c.name;
  EXPECT_EQ(Titles(records), c.titles) << c.name;
  // Each follow-up went out as soon as the answer before it said there was more, and was
  // waited for: none is sent that is not needed.
  for (size_t i = before; i < requests.size(); ++i) {
    // The first request is an ordinary one and the later ones go out ahead: for indexes 0, 4, 8
    // the expected flags are false, true, true.
    EXPECT_EQ(requests[i].sentAhead, i > before) << c.name << ", request " << i - before;
    EXPECT_FALSE(requests[i].dropped) << c.name << ", request " << i - before;
  }
}

TEST_F(BrowseTest, AnswerBecomesRecordsOfTheServersContainer) {
  network_.Script({0, kBrowseOk, {Container("1", "Albums"), Item("2", "Track")}});
  std::vector<MediaObjectRecord> records = Browse("udn-1", "0");
  EXPECT_EQ(Titles(records), (std::vector<std::string>{"Albums", "Track"}));
  EXPECT_EQ(records[0].ContainerFlag(), 1);
  // The scripted objects carry no UDN; the browse puts in that of the server it asked.
  EXPECT_EQ(Utf8(records[1].GetServerUdn()->Text()), "udn-1");

  std::vector<ScriptedRequest> requests = network_.Requests();
  // Stops the test on a wrong count, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].udn, "udn-1");
  EXPECT_EQ(requests[0].objectId, "0");
  EXPECT_EQ(requests[0].startingIndex, 0u);
}

// A failed browse gives no records and exactly one trace line. The line ends with the control URL
// if the server was asked; the three cases that fail before a request have none.
TEST_F(BrowseTest, EveryFailureIsTracedWithTheObjectAndTheReason) {
  network_.Arrive("udn-x", "No Directory", false);
  network_.Arrive("udn-gone", "Gone");
  // A server that left and one that never arrived are reported with the same reason, "server
  // gone".
  network_.Leave("udn-gone");
  struct Case {
    const char* udn;
    const char* objectId;
    ScriptedAnswer answer;  // scripted when the server is asked
    // Also the expected growth of the request log, one or zero.
    bool asked;
    const char* line;
  } cases[] = {
      {"udn-1",
       "missing",
       {0, 701, {}},
       true,
       "browse: failed missing: SOAP fault 701 (http://127.0.0.1:1/control)"},
      {"udn-1",
       "7",
       {0, kBrowseHttpFailed, {}},
       true,
       "browse: failed 7: HTTP failure (http://127.0.0.1:1/control)"},
      {"udn-1",
       "8",
       {0, kBrowseMalformedAnswer, {}},
       true,
       "browse: failed 8: unreadable answer (http://127.0.0.1:1/control)"},
      {"udn-1",
       "9",
       {5000, kBrowseOk, {Item("1", "Late")}},
       true,
       "browse: failed 9: no answer within 2000 ms (http://127.0.0.1:1/control)"},
      {"udn-x", "0", {}, false, "browse: failed 0: server has no ContentDirectory service"},
      {"udn-gone", "0", {}, false, "browse: failed 0: server gone"},
      {"udn-never", "0", {}, false, "browse: failed 0: server gone"},
  };
  for (const Case& c : cases) {
    size_t requests = network_.Requests().size();
    // An answer queued for a server that is not asked would stay in the queue, so it is scripted
    // only when a request will use it.
    if (c.asked) network_.Script(c.answer);
    size_t mark = TraceMark();
    EXPECT_TRUE(Browse(c.udn, c.objectId).empty()) << c.line;
    EXPECT_EQ(network_.Requests().size(), requests + (c.asked ? 1 : 0)) << c.line;
    EXPECT_EQ(TraceLinesSince(mark), std::vector<std::string>{c.line});
  }
}

TEST_F(BrowseTest, PagesAreAskedFromWhatTheServerReturnedAndEveryObjectIsKept) {
  std::vector<ContentObject> all;
  for (int i = 0; i < 10; ++i) all.push_back(Item(std::to_string(i), "T" + std::to_string(i)));
  // Copies count objects beginning at from; slice(8, 2) is T8 and T9.
  auto slice = [&](int from, int count) {
    return std::vector<ContentObject>(all.begin() + from, all.begin() + from + count);
  };
  auto titles = [](std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) out.push_back("T" + std::to_string(n));
    return out;
  };

  // A follow-up is dropped when it brings no identifier that is new. After objects 0 to 3, a page
  // of 2, 3, 4, 5 is kept whole because 4 and 5 are new, giving eight records; a page of 3 alone
  // ends the paging although TotalMatches still promises more. In the last case the server sends
  // three objects but says four, so the next request starts at 4 and T3 does not appear.
  PagingCase cases[] = {
      {"capped at four",
       {{0, kBrowseOk, slice(0, 4), 10},
        {0, kBrowseOk, slice(4, 4), 10},
        {0, kBrowseOk, slice(8, 2), 10}},
       {0, 4, 8},
       titles({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"TotalMatches 0 means unknown",
       {{0, kBrowseOk, slice(0, 4), 0, true}},
       {0},
       titles({0, 1, 2, 3})},
      {"a server that ignores StartingIndex: the repeat ends the paging and is dropped",
       {{0, kBrowseOk, slice(0, 4), 10}, {0, kBrowseOk, slice(0, 4), 10}},
       {0, 4},
       titles({0, 1, 2, 3})},
      {"a follow-up that repeats part of the last page is kept whole",
       {{0, kBrowseOk, slice(0, 4), 6}, {0, kBrowseOk, slice(2, 4), 6}},
       {0, 4},
       titles({0, 1, 2, 3, 2, 3, 4, 5})},
      {"a follow-up of nothing but the last page's end ends the paging",
       {{0, kBrowseOk, slice(0, 4), 10}, {0, kBrowseOk, slice(3, 1), 10}},
       {0, 4},
       titles({0, 1, 2, 3})},
      {"empty follow-up",
       {{0, kBrowseOk, slice(0, 4), 10}, {0, kBrowseOk, {}, 10}},
       {0, 4},
       titles({0, 1, 2, 3})},
      {"failed follow-up keeps the first",
       {{0, kBrowseOk, slice(0, 4), 10}, {0, 501, {}}},
       {0, 4},
       titles({0, 1, 2, 3})},
      {"StartingIndex counts what the server says it returned",
       {{0, kBrowseOk, slice(0, 3), 10, false, 4}, {0, kBrowseOk, slice(4, 6), 10}},
       {0, 4},
       titles({0, 1, 2, 4, 5, 6, 7, 8, 9})},
  };
  for (const PagingCase& c : cases) ExpectPaging(c);
}

TEST_F(BrowseTest, RepeatedAndMissingIdentifiersLoseNoObject) {
  // Repeats inside one answer are kept: A and B share the identifier 2. In the last case the
  // second page survives through the unnamed C, and as 2 + 2 is below the total of 5 a third
  // request follows; it brings only the known identifier 2, so B is not added again.
  PagingCase cases[] = {
      {"duplicates within one answer",
       {{0, kBrowseOk, {Item("2", "A"), Item("2", "B"), Unnamed("C"), Unnamed("D")}, 4}},
       {0},
       {"A", "B", "C", "D"}},
      {"duplicates within one answer, then the rest",
       {{0, kBrowseOk, {Item("2", "A"), Item("2", "B"), Unnamed("C"), Unnamed("D")}, 6},
        {0, kBrowseOk, {Item("5", "E"), Item("6", "F")}, 6}},
       {0, 4},
       {"A", "B", "C", "D", "E", "F"}},
      {"objects without identifiers never end the paging on their own",
       {{0, kBrowseOk, {Unnamed("A"), Unnamed("B")}, 6},
        {0, kBrowseOk, {Unnamed("A"), Unnamed("B")}, 6},
        {0, kBrowseOk, {Unnamed("C"), Unnamed("D")}, 6}},
       {0, 2, 4},
       {"A", "B", "A", "B", "C", "D"}},
      {"seen identifiers with an unnamed one still bring something",
       {{0, kBrowseOk, {Item("1", "A"), Item("2", "B")}, 5},
        {0, kBrowseOk, {Item("1", "A"), Unnamed("C")}, 5},
        {0, kBrowseOk, {Item("2", "B")}, 5}},
       {0, 2, 4},
       {"A", "B", "A", "C"}},
  };
  for (const PagingCase& c : cases) ExpectPaging(c);
}

// Has no SetUp of its own, since the limits are handed to the root's constructor and differ from
// case to case.
class FolderBoundTest : public DirectoryTest {};

TEST_F(FolderBoundTest, PastTheBoundThePagingStopsAndTheFolderKeepsWhatItHas) {
  std::vector<ContentObject> page;
  for (int i = 0; i < 4; ++i) page.push_back(Item(std::to_string(i), "T"));
  // The text size of one record with a one-digit identifier. With a limit of 5 * oneRecord + 1,
  // records 0 to 4 fit and a sixth does not: four from the first page, one from the second. These
  // identifiers all have one digit, so the sizes are equal.
  const size_t oneRecord = RecordTextBytes(ContentRecord(page[0], u"udn-1"));
  // With a limit of 6, the second page is cut after two objects. With 8, the second page fills the
  // folder exactly, and a third request is still counted.
  struct Case {
    const char* name;
    FolderLimits limits;
    size_t records;
    size_t requests;
  } cases[] = {
      {"objects", {6, kMaxFolderTextBytes}, 6, 2},
      {"objects, on a page's end", {8, kMaxFolderTextBytes}, 8, 3},
      {"text bytes", {kMaxFolderObjects, 5 * oneRecord + 1}, 5, 2},
  };
  for (const Case& c : cases) {
    // Four answers are scripted but only two or three are used, so the rest must go before the
    // next case.
    network_.ClearScript();
    // MakeRoot overwrites root_, so the previous root's reference is given up first; TearDown
    // releases the last one.
    if (root_ != nullptr) root_->ReleaseReference();
    MakeRoot(2000, c.limits);
    network_.Arrive("udn-1", "Server");
    for (int i = 0; i < 4; ++i) {
      std::vector<ContentObject> objects;
      for (int j = 0; j < 4; ++j) objects.push_back(Item(std::to_string(4 * i + j), "T"));
      // A total of 1000 keeps promising more, which leaves the folder bound as what ends the
      // paging.
      network_.Script({0, kBrowseOk, objects, 1000});
    }
    size_t before = network_.Requests().size();
    size_t mark = TraceMark();
    EXPECT_EQ(Browse("udn-1", "0").size(), c.records) << c.name;
    EXPECT_EQ(network_.Requests().size() - before, c.requests) << c.name;
    // The trace line is written even though the browse returns records.
    EXPECT_EQ(TraceLinesSince(mark),
              std::vector<std::string>{"browse: failed 0: folder limit reached (" +
                                       std::string(kScriptedControlUrl) + ")"})
        << c.name;
  }
}

TEST(BrowseAnswerWait, TheHostMayRaiseItThroughTheEnvironment) {
  // The whole text must be a decimal number from 1000 to 600000, both ends included. Anything else
  // gives the default of 30000 and is not clamped: 999 becomes 30000, not 1000. A leading space, a
  // unit, a hex prefix or a number too large to hold also falls back.
  struct Case {
    const char* text;
    uint32_t ms;
  } cases[] = {
      {nullptr, 30000}, {"", 30000},       {"1000", 1000},    {"600000", 600000},
      {"999", 30000},   {"600001", 30000}, {"45000", 45000},  {"-5000", 30000},
      {" 5000", 30000}, {"5000ms", 30000}, {"0x2000", 30000}, {"99999999999999999999", 30000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BrowseAnswerWaitFrom(c.text), c.ms) << (c.text ? c.text : "(unset)");
  }
}

TEST(BrowseAnswerWait, ReadWhenTheNetworkRootStarts) {
  ScriptedNetwork network;
  // Set before the root is acquired, because the wait is read at that moment.
  ASSERT_EQ(testing::SetEnvironment(kBrowseWaitVariable, "45000"), 0);
  AcquireNetworkRoot(network);
  EXPECT_EQ(network.LastAnswerWaitMs(), 45000u);
  // The root is released before the variable is cleared, so that the second acquire starts a new
  // root and reads the environment again.
  ReleaseNetworkRoot();
  testing::ClearEnvironment(kBrowseWaitVariable);
  AcquireNetworkRoot(network);
  EXPECT_EQ(network.LastAnswerWaitMs(), kBrowseAnswerWaitMs);
  ReleaseNetworkRoot();
}

}  // namespace
}  // namespace lumenhall
