// The synchronous Browse over the asynchronous stack: one request at a time,
// answers matched to their request, capped answers paged.
#include "tests/directory/directory_fixture.h"

namespace lumenhall {
namespace {

using BrowseTest = DirectoryTest;

std::vector<std::string> Titles(const std::vector<MediaObjectRecord>& records) {
  std::vector<std::string> titles;
  for (const MediaObjectRecord& record : records) titles.push_back(Utf8(record.GetTitle()->Text()));
  return titles;
}

TEST_F(BrowseTest, AnswerBecomesRecordsAndTheRequestCarriesTheFixedArguments) {
  MakeRoot();
  MediaServerDevice* server = stack_.NewDevice("udn-1", "Server");
  stack_.Arrive(server);
  stack_.Script({0, kBrowseOk, {Container("1", "Albums"), Item("2", "Track")}});

  std::vector<MediaObjectRecord> records = Browse(server, "0");
  EXPECT_EQ(Titles(records), (std::vector<std::string>{"Albums", "Track"}));
  EXPECT_EQ(records[0].ContainerFlag(), 1);
  EXPECT_EQ(Utf8(records[1].GetServerUdn()->Text()), "udn-1");

  std::vector<BrowseArguments> requests = stack_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].ObjectID, "0");
  EXPECT_EQ(requests[0].BrowseFlag, 1);
  EXPECT_EQ(requests[0].Filter, "*");
  EXPECT_EQ(requests[0].StartingIndex, 0u);
  EXPECT_EQ(requests[0].RequestedCount, 0u);
  EXPECT_EQ(requests[0].SortCriteria, "");
  EXPECT_EQ(stack_.HeldReferences(server), 2) << "the table's reference and the target's";
}

TEST_F(BrowseTest, NoTargetSendsNothing) {
  MakeRoot();
  MediaServerDevice* withoutDirectory = stack_.NewDevice("udn-x", "No Directory", false);
  stack_.Arrive(withoutDirectory);
  MediaServerDevice* unknown = stack_.NewDevice("udn-unknown", "Never Arrived");
  EXPECT_TRUE(Browse(withoutDirectory, "0").empty());
  EXPECT_TRUE(Browse(unknown, "0").empty());
  EXPECT_TRUE(stack_.Requests().empty());
}

TEST_F(BrowseTest, ErrorAnswerEndsTheWaitWithNoRecords) {
  MakeRoot(30000);  // an error must not wait for the time-out
  MediaServerDevice* server = stack_.NewDevice("udn-1", "Server");
  stack_.Arrive(server);
  stack_.Script({0, 701, {}});
  EXPECT_TRUE(Browse(server, "missing").empty());
  EXPECT_EQ(stack_.Requests().size(), 1u);
}

TEST_F(BrowseTest, DepartureClearsTheTarget) {
  MakeRoot();
  MediaServerDevice* server = stack_.NewDevice("udn-1", "Server");
  stack_.Arrive(server);
  stack_.Script({0, kBrowseOk, {Item("1", "Track")}});
  EXPECT_EQ(Browse(server, "0").size(), 1u);
  EXPECT_EQ(stack_.HeldReferences(server), 2);

  stack_.Leave(server);
  EXPECT_EQ(stack_.HeldReferences(server), 0) << "table and target references both dropped";
  EXPECT_TRUE(Browse(server, "0").empty());
  EXPECT_EQ(stack_.Requests().size(), 1u) << "no request without a target";
}

TEST_F(BrowseTest, LateAnswerIsFreedAndNeverTakenByTheNextRequest) {
  // The first answer comes after its request stopped waiting, while the second
  // request waits: it must neither be taken for the second answer nor end the
  // second wait early.
  // Waits of 1000 ms: the late answer lands 600 ms into the second wait, the
  // second answer 700 ms into it.
  MakeRoot(1000);
  MediaServerDevice* server = stack_.NewDevice("udn-1", "Server");
  stack_.Arrive(server);
  stack_.Script({1600, kBrowseOk, {Item("late", "Late")}});
  stack_.Script({700, kBrowseOk, {Item("fresh", "Fresh")}});

  EXPECT_TRUE(Browse(server, "0").empty()) << "timed out";
  EXPECT_EQ(Titles(Browse(server, "0")), std::vector<std::string>{"Fresh"});
  EXPECT_TRUE(stack_.WaitUntilAnswered(5000));
}

TEST_F(BrowseTest, CappedAnswersArePagedFromWhereTheyEnd) {
  MakeRoot();
  MediaServerDevice* server = stack_.NewDevice("udn-1", "Server");
  stack_.Arrive(server);
  std::vector<ContentObject> all;
  for (int i = 0; i < 10; ++i) all.push_back(Item(std::to_string(i), "T" + std::to_string(i)));
  auto slice = [&](int from, int count) {
    return std::vector<ContentObject>(all.begin() + from, all.begin() + from + count);
  };

  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> answers;
    std::vector<uint32_t> startingIndexes;
    size_t records;
  } cases[] = {
      {"capped at four", {{0, kBrowseOk, slice(0, 4), 10}, {0, kBrowseOk, slice(4, 4), 10},
                          {0, kBrowseOk, slice(8, 2), 10}}, {0, 4, 8}, 10},
      {"TotalMatches 0 means unknown", {{0, kBrowseOk, slice(0, 4), 0, true}}, {0}, 4},
      {"StartingIndex ignored", {{0, kBrowseOk, slice(0, 4), 10}, {0, kBrowseOk, slice(0, 4), 10}},
       {0, 4}, 4},
      {"empty follow-up", {{0, kBrowseOk, slice(0, 4), 10}, {0, kBrowseOk, {}, 10}}, {0, 4}, 4},
      {"failed follow-up keeps the first", {{0, kBrowseOk, slice(0, 4), 10}, {0, 501, {}}}, {0, 4}, 4},
  };
  size_t requestsBefore = 0;
  for (const Case& c : cases) {
    for (const ScriptedAnswer& answer : c.answers) stack_.Script(answer);
    std::vector<MediaObjectRecord> records = Browse(server, "0");
    std::vector<BrowseArguments> requests = stack_.Requests();
    std::vector<uint32_t> starts;
    for (size_t i = requestsBefore; i < requests.size(); ++i) starts.push_back(requests[i].StartingIndex);
    requestsBefore = requests.size();
    EXPECT_EQ(starts, c.startingIndexes) << c.name;
    EXPECT_EQ(records.size(), c.records) << c.name;
  }
}

}  // namespace
}  // namespace lumenhall
