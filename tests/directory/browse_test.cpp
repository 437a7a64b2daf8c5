// A folder's browse over the network: answers become records, capped answers
// are paged, empty answers that announce more are asked again by number, every
// object of every answer is kept, the folder bound and the listing's time limit
// hold, and every failure and cut is traced and told to the folder.
#include <thread>

#include "entries/media_folder_entry.h"
#include "tests/directory/directory_fixture.h"
#include "tests/support/environment.h"

namespace lumenhall {
namespace {

using testing::TraceLinesSince;
using testing::TraceMark;

// Declared ahead because ExpectPaging takes a reference to it, while its definition needs Asked,
// which comes later.
struct PagingCase;

class BrowseTest : public DirectoryTest {
 protected:
  void SetUp() override {
    // Tests that need another time limit release this root and repeat both steps with their own.
    MakeRoot();
    network_.Arrive("udn-1", "Server");
  }
  void ExpectPaging(const PagingCase& c);
};

// Keeps order and duplicates, so a comparison with its result also catches an object that was
// lost, repeated or moved.
std::vector<std::string> Titles(const std::vector<MediaObjectRecord>& records) {
  std::vector<std::string> titles;
  for (const MediaObjectRecord& record : records) titles.push_back(Utf8(record.GetTitle()->Text()));
  return titles;
}

ContentObject Unnamed(const std::string& title) {
  // The empty identifier leaves nothing by which a later page could recognise the object as a
  // repeat.
  return Item("", title);
}

// A request as a browse should make it: where it starts, how many it asks for,
// and whether it went out ahead, while the answer before it was kept.
struct Asked {
  uint32_t startingIndex;
  // 0 asks for every object at once, as in Browse's RequestedCount.
  uint32_t requestedCount = 0;
  // True by default because follow-ups normally go out ahead. The first request of a listing and
  // one repeated by number must say false.
  bool ahead = true;
};

// EXPECT_EQ on vectors of Asked needs this comparison, and the operator below makes a mismatch
// readable.
bool operator==(const Asked& a, const Asked& b) {
  return a.startingIndex == b.startingIndex && a.requestedCount == b.requestedCount &&
         a.ahead == b.ahead;
}

std::ostream& operator<<(std::ostream& out, const Asked& a) {
  return out << "{" << a.startingIndex << ", " << a.requestedCount << (a.ahead ? ", ahead}" : "}");
}

// Requests for these starting indexes, each but the first sent ahead, all asking for every
// object at once.
std::vector<Asked> Pages(std::initializer_list<uint32_t> starts) {
  std::vector<Asked> asked;
  // empty() is evaluated before the element is added, so only the first is not ahead: Pages({0,
  // 4}) gives {0, 0, false} and {4, 0, true}.
  for (uint32_t start : starts) asked.push_back({start, 0, !asked.empty()});
  return asked;
}

std::vector<Asked> AskedSince(const std::vector<ScriptedRequest>& requests, size_t from) {
  std::vector<Asked> asked;
  // The network records requests across all browses of a test, so from is the number recorded
  // before the browse in question.
  for (size_t i = from; i < requests.size(); ++i) {
    asked.push_back({requests[i].startingIndex, requests[i].requestedCount, requests[i].sentAhead});
  }
  return asked;
}

// Scripted answers for one browse, and what it must ask and keep, and why it is
// not whole (empty: it is).
struct PagingCase {
  const char* name;
  // Each case lists exactly as many answers as requests, so that none is left over for the case
  // after it.
  std::vector<ScriptedAnswer> answers;
  std::vector<Asked> requests;
  std::vector<std::string> titles;
  std::string failure = "";
  std::string note = "";  // a trace line that is no failure, without "browse: "
};

// Runs one browse of object 0 against the scripted answers, then compares everything it leaves
// behind: the requests, the kept titles, the outcome and the trace. The case's name is attached to
// each check, since many cases share one test.
void BrowseTest::ExpectPaging(const PagingCase& c) {
  for (const ScriptedAnswer& answer : c.answers) network_.Script(answer);
  // Both marks are taken right before the browse, because requests and trace lines pile up over
  // the cases of a test.
  size_t before = network_.Requests().size();
  size_t mark = TraceMark();
  ListingOutcome outcome;
  std::vector<MediaObjectRecord> records = Browse("udn-1", "0", &outcome);
  const std::vector<ScriptedRequest> requests = network_.Requests();
  EXPECT_EQ(AskedSince(requests, before), c.requests) << c.name;
  EXPECT_EQ(Titles(records), c.titles) << c.name;
  // None is sent that is not needed.
  for (size_t i = before; i < requests.size(); ++i) {
    // A request sent ahead and then abandoned would show here, even when the titles come out
    // right.
    EXPECT_FALSE(requests[i].dropped) << c.name << ", request " << i - before;
  }
  EXPECT_EQ(outcome.failure, c.failure) << c.name;
  // The end of paging and a failed page are both distinct from a cut, which only the time limit or
  // the folder bound brings.
  EXPECT_EQ(outcome.cut, "") << c.name;
  std::vector<std::string> traced;
  // The whole list of lines is compared below, so an unexpected extra line fails a case just as a
  // missing one does.
  if (!c.note.empty()) traced.push_back("browse: " + c.note);
  if (!c.failure.empty()) {
    traced.push_back("browse: #browse-failed " + c.failure + "\tobject 0 at " +
                     kScriptedControlUrl);
  }
  EXPECT_EQ(TraceLinesSince(mark), traced) << c.name;
}

TEST_F(BrowseTest, AnswerBecomesRecordsOfTheServersContainer) {
  network_.Script({0, kBrowseOk, {Container("1", "Albums"), Item("2", "Track")}});
  std::vector<MediaObjectRecord> records = Browse("udn-1", "0");
  EXPECT_EQ(Titles(records), (std::vector<std::string>{"Albums", "Track"}));
  EXPECT_EQ(records[0].ContainerFlag(), 1);
  EXPECT_EQ(Utf8(records[1].GetServerUdn()->Text()), "udn-1");

  std::vector<ScriptedRequest> requests = network_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].udn, "udn-1");
  EXPECT_EQ(requests[0].objectId, "0");
  EXPECT_EQ(requests[0].startingIndex, 0u);
}

// What the program reads beyond the contract travels with the records: the duration of the
// resource a record names and the object's other resources; a server folder's UDN and address.
TEST_F(BrowseTest, DetailsTravelWithTheRecords) {
  // The item brings one resource of its own, at index 0, which the record names; the FLAC one
  // added below it becomes the "other" resource.
  ContentObject track = Item("t", "Track");
  track.resources[0].duration = "0:03:25.000";
  ContentResource flac;
  flac.URI = "http://192.0.2.1:1/t.flac";
  flac.protocolInfo = "http-get:*:audio/flac:*";
  flac.size = 9000;
  flac.bitrate = "88200";
  track.resources.push_back(flac);
  network_.Script({0, kBrowseOk, {track, Item("u", "Single")}});
  std::vector<MediaObjectRecord> records = Browse("udn-1", "0");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Duration(), "0:03:25.000");
  ASSERT_NE(records[0].Details(), nullptr);
  ASSERT_EQ(records[0].Details()->otherResources.size(), 1u);
  const ResourceTexts& other = records[0].Details()->otherResources[0];
  EXPECT_EQ(other.url, flac.URI);
  EXPECT_EQ(other.protocolInfo, flac.protocolInfo);
  // The size was set as a number and is kept as text.
  EXPECT_EQ(other.size, "9000");
  EXPECT_EQ(other.bitrate, "88200");
  EXPECT_EQ(records[1].Details(), nullptr) << "one resource: nothing more to keep";
  // The folder bound counts what the details hold (UTF-8 bytes) beside the texts (UTF-16): the
  // two records differ in their titles, "Track" and "Single", and in the first one's details.
  const int64_t titles = 2 * (int64_t{5} - 6);
  // With these values the details hold 11 + 25 + 23 + 4 + 5 = 68 bytes and titles is -2, so the
  // first record must count 66 bytes more than the second.
  const int64_t kept =
      static_cast<int64_t>(std::string("0:03:25.000").size() + other.url.size() +
                           other.protocolInfo.size() + other.size.size() + other.bitrate.size());
  // The sizes are cast to signed before subtracting, because the expected difference has a
  // negative part and unsigned values would wrap.
  EXPECT_EQ(static_cast<int64_t>(RecordTextBytes(records[0])) -
                static_cast<int64_t>(RecordTextBytes(records[1])),
            titles + kept);

  // The server's UDN and description address hang on its folder entry as a component, not on the
  // records listed inside it.
  FileSystemEntry* server = ServerFolder("Server");
  ASSERT_NE(server, nullptr);
  auto* details = static_cast<EntryDetails*>(server->FindComponent(kEntryDetailsId));
  ASSERT_NE(details, nullptr);
  EXPECT_STREQ(details->GetDetail(kDetailServerUdn), "udn-1");
  EXPECT_STREQ(details->GetDetail(kDetailDescriptionUrl), "http://127.0.0.1:1/description.xml");
}

TEST_F(BrowseTest, EveryFailureIsTracedWithTheObjectAndTheReason) {
  network_.Arrive("udn-x", "No Directory", false);
  network_.Arrive("udn-gone", "Gone");
  // A server that has left and one that never arrived, udn-never below, must give the same reason.
  network_.Leave("udn-gone");
  const std::string at = std::string(" at ") + kScriptedControlUrl;
  struct Case {
    const char* udn;
    const char* objectId;
    // Its first field is the delay in ms: the answer for object 9 takes 5000 and so outlasts the
    // limit of 2000 that its reason names.
    ScriptedAnswer answer;  // scripted when the server is asked
    // False where the browse must fail before any request goes out; the trace then has no control
    // URL to name.
    bool asked;
    const char* reason;
    std::string context;
  } cases[] = {
      {"udn-1", "missing", {0, 701, {}}, true, "SOAP fault 701", "object missing" + at},
      {"udn-1", "7", {0, kBrowseHttpFailed, {}}, true, "HTTP failure", "object 7" + at},
      {"udn-1", "8", {0, kBrowseMalformedAnswer, {}}, true, "unreadable answer", "object 8" + at},
      {"udn-1",
       "9",
       {5000, kBrowseOk, {Item("1", "Late")}},
       true,
       "no answer within 2000 ms",
       "object 9" + at},
      {"udn-x", "0", {}, false, "server has no ContentDirectory service", "object 0"},
      {"udn-gone", "0", {}, false, "server gone", "object 0"},
      {"udn-never", "0", {}, false, "server gone", "object 0"},
  };
  for (const Case& c : cases) {
    size_t requests = network_.Requests().size();
    // An answer scripted for a server that is not asked would stay behind and could meet a later
    // case.
    if (c.asked) network_.Script(c.answer);
    size_t mark = TraceMark();
    ListingOutcome outcome;
    EXPECT_TRUE(Browse(c.udn, c.objectId, &outcome).empty()) << c.reason;
    // A failed browse is not retried: one request if the server is asked, otherwise none.
    EXPECT_EQ(network_.Requests().size(), requests + (c.asked ? 1 : 0)) << c.reason;
    EXPECT_EQ(TraceLinesSince(mark),
              std::vector<std::string>{std::string("browse: #browse-failed ") + c.reason + "\t" +
                                       c.context});
    EXPECT_EQ(outcome.failure, c.reason);
    EXPECT_EQ(outcome.cut, "") << c.reason;
  }
}

TEST_F(BrowseTest, PagesAreAskedFromWhatTheServerReturnedAndEveryObjectIsKept) {
  std::vector<ContentObject> all;
  // Object i has identifier "i" and title "Ti", so the titles show which identifiers were kept.
  for (int i = 0; i < 10; ++i) all.push_back(Item(std::to_string(i), "T" + std::to_string(i)));
  auto slice = [&](int from, int count) {
    return std::vector<ContentObject>(all.begin() + from, all.begin() + from + count);
  };
  auto titles = [](std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) out.push_back("T" + std::to_string(n));
    return out;
  };

  // A page is dropped only if it brings no new identifier. After 0 to 3, a page of 2 to 5 has 4
  // and 5 as new, so all of it is kept and 2 and 3 appear twice; a page of just 3 ends the paging
  // without a failure. In the last case three objects come with a stated count of 4, so the next
  // request starts at 4 and T3, which was never sent, is absent.
  PagingCase cases[] = {
      {"capped at four",
       {{0, kBrowseOk, slice(0, 4), 10},
        {0, kBrowseOk, slice(4, 4), 10},
        {0, kBrowseOk, slice(8, 2), 10}},
       Pages({0, 4, 8}),
       titles({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"TotalMatches 0 means unknown",
       {{0, kBrowseOk, slice(0, 4), 0, true}},
       Pages({0}),
       titles({0, 1, 2, 3})},
      {"a server that ignores StartingIndex: the repeat ends the paging and is dropped",
       {{0, kBrowseOk, slice(0, 4), 10}, {0, kBrowseOk, slice(0, 4), 10}},
       Pages({0, 4}),
       titles({0, 1, 2, 3})},
      {"a follow-up that repeats part of the last page is kept whole",
       {{0, kBrowseOk, slice(0, 4), 6}, {0, kBrowseOk, slice(2, 4), 6}},
       Pages({0, 4}),
       titles({0, 1, 2, 3, 2, 3, 4, 5})},
      {"a follow-up of nothing but the last page's end ends the paging",
       {{0, kBrowseOk, slice(0, 4), 10}, {0, kBrowseOk, slice(3, 1), 10}},
       Pages({0, 4}),
       titles({0, 1, 2, 3})},
      {"failed follow-up keeps the first",
       {{0, kBrowseOk, slice(0, 4), 10}, {0, 501, {}}},
       Pages({0, 4}),
       titles({0, 1, 2, 3}),
       "SOAP fault 501"},
      {"StartingIndex counts what the server says it returned",
       {{0, kBrowseOk, slice(0, 3), 10, false, 4}, {0, kBrowseOk, slice(4, 6), 10}},
       Pages({0, 4}),
       titles({0, 1, 2, 4, 5, 6, 7, 8, 9})},
  };
  for (const PagingCase& c : cases) ExpectPaging(c);
}

TEST_F(BrowseTest, RepeatedAndMissingIdentifiersLoseNoObject) {
  // Progress is counted in objects, not in distinct identifiers: four objects, two of them sharing
  // "2", move the next start to 4. An unnamed object always counts as new, so the repeated A and B
  // are kept. In the last case C saves the second page, while the third holds only "2", known from
  // the first page, and is dropped; identifiers are thus remembered beyond the page just before.
  PagingCase cases[] = {
      {"duplicates within one answer",
       {{0, kBrowseOk, {Item("2", "A"), Item("2", "B"), Unnamed("C"), Unnamed("D")}, 4}},
       Pages({0}),
       {"A", "B", "C", "D"}},
      {"duplicates within one answer, then the rest",
       {{0, kBrowseOk, {Item("2", "A"), Item("2", "B"), Unnamed("C"), Unnamed("D")}, 6},
        {0, kBrowseOk, {Item("5", "E"), Item("6", "F")}, 6}},
       Pages({0, 4}),
       {"A", "B", "C", "D", "E", "F"}},
      {"objects without identifiers never end the paging on their own",
       {{0, kBrowseOk, {Unnamed("A"), Unnamed("B")}, 6},
        {0, kBrowseOk, {Unnamed("A"), Unnamed("B")}, 6},
        {0, kBrowseOk, {Unnamed("C"), Unnamed("D")}, 6}},
       Pages({0, 2, 4}),
       {"A", "B", "A", "B", "C", "D"}},
      {"seen identifiers with an unnamed one still bring something",
       {{0, kBrowseOk, {Item("1", "A"), Item("2", "B")}, 5},
        {0, kBrowseOk, {Item("1", "A"), Unnamed("C")}, 5},
        {0, kBrowseOk, {Item("2", "B")}, 5}},
       Pages({0, 2, 4}),
       {"A", "B", "A", "C"}},
  };
  for (const PagingCase& c : cases) ExpectPaging(c);
}

// Servers that read RequestedCount 0 literally answer with no objects while their TotalMatches
// says there are some: such an answer is asked again, from the same index, by number, and the
// rest of the listing asks by number too. Empty again, the listing fails: never an empty folder.
TEST_F(BrowseTest, AnEmptyAnswerThatAnnouncesMoreIsAskedAgainByNumber) {
  std::vector<ContentObject> all;
  for (int i = 0; i < 12; ++i) all.push_back(Item(std::to_string(i), "T" + std::to_string(i)));
  auto slice = [&](int from, int count) {
    return std::vector<ContentObject>(all.begin() + from, all.begin() + from + count);
  };
  auto titles = [](int count) {
    std::vector<std::string> out;
    for (int n = 0; n < count; ++n) out.push_back("T" + std::to_string(n));
    return out;
  };
  // The expected texts below spell this number out as 500 and have to change with it.
  const uint32_t n = kExplicitRequestedCount;
  // No objects although 12 are announced, which is what sets off the second request by number.
  ScriptedAnswer emptyOf12{0, kBrowseOk, {}, 12};
  // The repeated request is never ahead, since only the empty answer shows the need for it; the
  // pages after it are ahead again. A second empty answer is a failure when nothing has come yet,
  // but only a note once objects are there: four of an announced 10 are kept as the whole listing.
  // A stated count of 5 without objects does not move the index, so the request by number still
  // starts at 0.
  PagingCase cases[] = {
      {"0 read literally: asked again for a number",
       {emptyOf12, {0, kBrowseOk, slice(0, 12), 12}},
       {{0}, {0, n, false}},
       titles(12)},
      {"the pages after it ask for that number too",
       {emptyOf12,
        {0, kBrowseOk, slice(0, 5), 12},
        {0, kBrowseOk, slice(5, 5), 12},
        {0, kBrowseOk, slice(10, 2), 12}},
       {{0}, {0, n, false}, {5, n}, {10, n}},
       titles(12)},
      {"empty again: the listing fails",
       {emptyOf12, emptyOf12},
       {{0}, {0, n, false}},
       {},
       "no objects from 0 of 12, also when asked for 500"},
      {"an empty follow-up is asked again; empty again, TotalMatches overstated: what came",
       {{0, kBrowseOk, slice(0, 4), 10}, {0, kBrowseOk, {}, 10}, {0, kBrowseOk, {}, 10}},
       {{0}, {4, 0}, {4, n, false}},
       titles(4),
       "",
       std::string("object 0 at ") + kScriptedControlUrl +
           ": no objects from 4 of 10, also when asked for 500: the listing ends"},
      {"a count the server stated without objects is no object",
       {{0, kBrowseOk, {}, 12, false, 5}, {0, kBrowseOk, slice(0, 12), 12}},
       {{0}, {0, n, false}},
       titles(12)},
      {"no objects and TotalMatches 0: an empty folder", {{0, kBrowseOk, {}, 0, true}}, {{0}}, {}},
      {"every object announced has come: the end",
       {{0, kBrowseOk, slice(0, 4), 4}},
       {{0}},
       titles(4)},
  };
  // The lists above leave ahead at its default of true, but a listing's first request has no
  // answer before it to run ahead of. The cases are not const for this reason.
  for (PagingCase& c : cases) c.requests[0].ahead = false;
  for (const PagingCase& c : cases) ExpectPaging(c);
}

// The listing's time limit covers every page: a server that pages slowly is cut off at the
// limit, and the folder keeps, in order, every page answered in time.
TEST_F(BrowseTest, TheTimeLimitCoversTheWholeListing) {
  if (root_ != nullptr) root_->ReleaseReference();
  // The limit is 1000 ms for the whole listing, and each page below takes 100 ms to answer.
  MakeRoot(1000);
  network_.Arrive("udn-1", "Server");
  // 40 pages of 100 ms take four seconds one after another, four times the limit, so the cut falls
  // well inside the 160 objects.
  constexpr int kPages = 40;
  constexpr int kPageObjects = 4;
  for (int page = 0; page < kPages; ++page) {
    std::vector<ContentObject> objects;
    for (int i = 0; i < kPageObjects; ++i) {
      objects.push_back(Item(std::to_string(page * kPageObjects + i), "T"));
    }
    network_.Script({100, kBrowseOk, objects, kPages * kPageObjects});
  }
  size_t mark = TraceMark();
  ListingOutcome outcome;
  std::vector<MediaObjectRecord> records = Browse("udn-1", "0", &outcome);
  const size_t total = kPages * kPageObjects;
  EXPECT_GT(records.size(), 0u);
  // How many pages make it depends on timing, so the test fixes only the range, the whole pages
  // and the order.
  EXPECT_LT(records.size(), total);
  EXPECT_EQ(records.size() % kPageObjects, 0u) << "pages are kept whole";
  for (size_t i = 0; i < records.size(); ++i) {
    // Identifiers run on across the pages, page * 4 + i, so record i must carry identifier i; a
    // skipped or swapped page would break the run.
    EXPECT_EQ(Utf8(records[i].GetObjectId()->Text()), std::to_string(i)) << "in the server's order";
  }
  const std::string cutAt = "listing cut at " + std::to_string(records.size()) + " of " +
                            std::to_string(total) + " after ";
  // rfind with position 0 tests for a prefix. The elapsed time varies from run to run, so only the
  // text before it and the closing " s" are compared.
  EXPECT_EQ(outcome.cut.rfind(cutAt, 0), 0u) << outcome.cut;
  EXPECT_EQ(outcome.cut.substr(outcome.cut.size() - 2), " s") << outcome.cut;
  // A listing cut by time is not a failed one; the two are reported apart.
  EXPECT_EQ(outcome.failure, "");
  EXPECT_EQ(TraceLinesSince(mark),
            std::vector<std::string>{"browse: #listing-cut " + outcome.cut + "\tobject 0 at " +
                                     kScriptedControlUrl});
  // Once cut, the listing must stop asking instead of fetching the remaining pages unseen.
  EXPECT_LT(network_.Requests().size(), static_cast<size_t>(kPages));
}

// While a slow server's listing holds BrowseLock up to its limit, another folder's listing waits
// for the lock; its own limit counts from when it has the lock, so it lists in full right after.
TEST_F(BrowseTest, AnotherFoldersListingFollowsInFull) {
  if (root_ != nullptr) root_->ReleaseReference();
  MakeRoot(1000);
  network_.Arrive("udn-slow", "Slow");
  network_.Arrive("udn-fast", "Fast");
  for (int page = 0; page < 40; ++page) {
    // Scripted per server, since both listings are under way at once and must not take each
    // other's answers.
    network_.ScriptFor("udn-slow", {100, kBrowseOk, {Item(std::to_string(page), "S")}, 40});
  }
  network_.ScriptFor("udn-fast", {0, kBrowseOk, {Item("f", "Quick")}});
  FileSystemEntry* slow = ServerFolder("Slow");
  FileSystemEntry* fast = ServerFolder("Fast");
  ASSERT_TRUE(slow != nullptr && fast != nullptr);

  std::vector<std::string> slowNames;
  // Only this thread writes slowNames, and the test reads it after join, so it needs no lock.
  std::thread slowHost([&] { slowNames = ChildNames(slow); });
  // The fast folder is listed once the slow listing has its first request out.
  for (int i = 0; i < 10000 && network_.Requests().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<std::string> fastNames = ChildNames(fast);
  slowHost.join();

  EXPECT_EQ(fastNames, std::vector<std::string>{"Quick"});
  auto* details = static_cast<EntryDetails*>(fast->FindComponent(kEntryDetailsId));
  ASSERT_NE(details, nullptr);
  // A missing detail means that the listing was neither cut nor failed. Had its limit run while it
  // waited for the lock, the slow listing would have used it up.
  EXPECT_EQ(details->GetDetail(kDetailListingCut), nullptr);
  EXPECT_EQ(details->GetDetail(kDetailListingFailure), nullptr);
  EXPECT_GT(slowNames.size(), 0u);
  EXPECT_LT(slowNames.size(), 40u);
  details = static_cast<EntryDetails*>(slow->FindComponent(kEntryDetailsId));
  ASSERT_NE(details, nullptr);
  // Asserted first, because building a std::string from a null pointer is undefined.
  ASSERT_NE(details->GetDetail(kDetailListingCut), nullptr);
  EXPECT_EQ(std::string(details->GetDetail(kDetailListingCut))
                .rfind("listing cut at " + std::to_string(slowNames.size()) + " of 40 after ", 0),
            0u);
}

// Separate from BrowseTest because each case makes its own root with its own limits, so no root is
// needed from SetUp.
class FolderBoundTest : public DirectoryTest {};

TEST_F(FolderBoundTest, PastTheBoundThePagingStopsAndTheFolderKeepsWhatItHas) {
  std::vector<ContentObject> page;
  for (int i = 0; i < 4; ++i) page.push_back(Item(std::to_string(i), "T"));
  // Measured rather than written as a number, so the byte bound below follows any change in what a
  // record holds.
  const size_t oneRecord = RecordTextBytes(ContentRecord(page[0], u"udn-1"));
  struct Case {
    const char* name;
    FolderLimits limits;
    // A bound of 6 takes four objects from the first page and two from the second, so a page may
    // be split here, unlike at the time limit. 5 * oneRecord + 1 bytes leave room for five
    // records; the sixth no longer fits.
    size_t records;
    // With the bound of 8 met exactly on the second page's end, a third request is still made, and
    // nothing of its answer is kept.
    size_t requests;
  } cases[] = {
      {"objects", {6, kMaxFolderTextBytes}, 6, 2},
      {"objects, on a page's end", {8, kMaxFolderTextBytes}, 8, 3},
      {"text bytes", {kMaxFolderObjects, 5 * oneRecord + 1}, 5, 2},
  };
  for (const Case& c : cases) {
    // Four answers are scripted per case and at most three are used, so the rest must go before
    // the next case.
    network_.ClearScript();
    if (root_ != nullptr) root_->ReleaseReference();
    MakeRoot(2000, c.limits);
    network_.Arrive("udn-1", "Server");
    for (int i = 0; i < 4; ++i) {
      std::vector<ContentObject> objects;
      for (int j = 0; j < 4; ++j) objects.push_back(Item(std::to_string(4 * i + j), "T"));
      // 1000 are announced but only 16 scripted, so it is the bound, not the end of the listing,
      // that stops the paging.
      network_.Script({0, kBrowseOk, objects, 1000});
    }
    size_t before = network_.Requests().size();
    size_t mark = TraceMark();
    EXPECT_EQ(Browse("udn-1", "0").size(), c.records) << c.name;
    EXPECT_EQ(network_.Requests().size() - before, c.requests) << c.name;
    // The trace does not say which of the two bounds was reached.
    EXPECT_EQ(TraceLinesSince(mark),
              std::vector<std::string>{"browse: #listing-cut folder limit reached\tobject 0 at " +
                                       std::string(kScriptedControlUrl)})
        << c.name;
  }
}

TEST(BrowseAnswerWait, TheHostMayRaiseItThroughTheEnvironment) {
  // Only a plain decimal number from 1000 to 600000, ends included, is taken. Anything else gives
  // the default of 30000 and is not clamped: 600001 becomes 30000, not 600000. A leading space, a
  // sign, a unit, hex digits and an overflowing number are all refused.
  struct Case {
    const char* text;
    uint32_t ms;
  } cases[] = {
      {nullptr, 30000}, {"", 30000},       {"1000", 1000},    {"600000", 600000},
      {"999", 30000},   {"600001", 30000}, {"45000", 45000},  {"-5000", 30000},
      {" 5000", 30000}, {"5000ms", 30000}, {"0x2000", 30000}, {"99999999999999999999", 30000},
  };
  for (const Case& c : cases) {
    // A null text stands for an unset variable and cannot be streamed, hence the substitute.
    EXPECT_EQ(BrowseAnswerWaitFrom(c.text), c.ms) << (c.text ? c.text : "(unset)");
  }
}

TEST(BrowseAnswerWait, ReadWhenTheNetworkRootStarts) {
  ScriptedNetwork network;
  // Set before the root is acquired, since the value is read at that moment.
  ASSERT_EQ(testing::SetEnvironment(kBrowseWaitVariable, "45000"), 0);
  AcquireNetworkRoot(network);
  EXPECT_EQ(network.LastAnswerWaitMs(), 45000u);
  // The root has to go before the next acquire, or that would not be a fresh start that reads the
  // variable again.
  ReleaseNetworkRoot();
  // Clearing it also keeps the setting away from tests that run later in the same process.
  testing::ClearEnvironment(kBrowseWaitVariable);
  AcquireNetworkRoot(network);
  EXPECT_EQ(network.LastAnswerWaitMs(), kBrowseAnswerWaitMs);
  ReleaseNetworkRoot();
}

}  // namespace
}  // namespace lumenhall
