// How long the program waits for discovery: a command whose path names a server goes on once
// that server is there, one that works on the whole server list once the search is over and no
// new server answered for a moment, and --wait only bounds the wait. Each run gives a --wait far
// longer than the run may take: a program that slept it out would be killed (status -1), so a
// run that ends by itself shows that the wait ended early, without a timed assertion.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/scripted_media_server.h"
#include "tests/end_to_end/shared_network.h"

namespace lumenhall {
namespace {

constexpr char kLongWait[] = "3600";
constexpr int kRunBoundMs = 60000;  // far below kLongWait

// The servers of the shared network, as the root lists them.
const char* const kServerFolders[] = {"Lumenhall gerbera/", "Lumenhall minidlna/",
                                      "Lumenhall scripted/", "Lumenhall twins~1/",
                                      "Lumenhall twins~2/"};

TEST(HostDiscoveryTest, ACommandThatNamesAServerGoesOnOnceItIsThere) {
  USE_SHARED_NETWORK(net);
  for (const char* server : {"Lumenhall minidlna", "Lumenhall gerbera"}) {
    SCOPED_TRACE(server);
    ProgramResult result =
        RunProgram({"--wait", kLongWait, "ls", std::string("/") + server}, kRunBoundMs);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(result.out.empty());
  }
}

TEST(HostDiscoveryTest, TheServerListIsReadOnceTheSearchIsOverWithEveryServerThatAnswered) {
  USE_SHARED_NETWORK(net);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"ls", "/"}, std::vector<std::string>{"servers"}}) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> arguments = {"--wait", kLongWait};
    arguments.insert(arguments.end(), command.begin(), command.end());
    ProgramResult result = RunProgram(arguments, kRunBoundMs);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), std::size(kServerFolders)) << result.out;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string folder = kServerFolders[i];
      // servers writes the name without the "/", then its UDN and address.
      EXPECT_EQ(lines[i].rfind(command[0] == "ls" ? folder : folder.substr(0, folder.size() - 1) + "\t", 0), 0u)
          << lines[i];
    }
  }
}

TEST(HostDiscoveryTest, WatchShowsTheServersFoundAtTheStartWithoutAWait) {
  USE_SHARED_NETWORK(net);
  RunningProgram watch({"--wait", kLongWait, "watch"});
  ASSERT_TRUE(watch.Started());
  EXPECT_TRUE(watch.AwaitOutput("arrived: ", static_cast<int>(std::size(kServerFolders)),
                                kRunBoundMs));
  ProgramResult result = watch.Interrupt();
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_NE(result.out.find("arrived: Lumenhall scripted\t"), std::string::npos) << result.out;
}

// watch of a folder whose server answers only after the search of the start is over waits for
// that server within --wait, as every command waits for the server its path names, and then
// watches the folder.
TEST(HostDiscoveryTest, WatchOfAFolderWaitsForItsServerToAnswer) {
  USE_SHARED_NETWORK(net);
  RunningProgram watch({"--wait", kLongWait, "watch", "/Lumenhall late/late"});
  ASSERT_TRUE(watch.Started());
  // Past the search window and its quiet time: the other servers' list is final by now.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ScriptedMediaServer late(ServerNamespacePath(net), net.network.ServerAddress(), "Lumenhall late");
  ASSERT_TRUE(late.Started());
  late.SetFolder("0", {BrowseScript::kAnswer, {{"late", "late", true, "", -1, ""}}});
  late.SetFolder("late", {BrowseScript::kAnswer, {}});
  EXPECT_TRUE(watch.AwaitOutput("arrived: Lumenhall late\t", 1, kRunBoundMs));
  ProgramResult result = watch.Interrupt();
  EXPECT_EQ(result.status, 130) << result.err;
}

// A server that never comes: the wait ends at --wait, with the failure of a fixed wait.
TEST(HostDiscoveryTest, AServerThatNeverComesEndsAtTheBoundWithTheUsualFailure) {
  USE_SHARED_NETWORK(net);
  ProgramResult missing = RunProgram({"--wait", "1", "ls", "/Nobody here/Music"}, kRunBoundMs);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("lumenhall: /Nobody here: no such entry"), std::string::npos)
      << missing.err;
  // A network of its own, with no server on it: what a fixed wait said, for every command.
  TestNetwork empty;
  ASSERT_TRUE(empty.Available()) << empty.Reason();
  ASSERT_TRUE(empty.EnterClient());
  std::vector<ProgramResult> results;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"ls", "/Lumenhall minidlna"}, std::vector<std::string>{"ls"},
        std::vector<std::string>{"info", "/Lumenhall minidlna/Music"}}) {
    std::vector<std::string> arguments = {"--wait", "1"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    results.push_back(RunProgram(arguments, kRunBoundMs));
  }
  empty.LeaveClient();
  for (const ProgramResult& result : results) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(kNoServerMessage, 0), 0u) << result.err;
  }
}

}  // namespace
}  // namespace lumenhall
