// The host program on a home network: servers that multicast does not reach, given by URL;
// servers of one name told apart; a word when no server answered; url, play and m3u; get that
// carries a partial download on or leaves a file alone; one exit status for Ctrl-C; a real
// server behind a firewall that drops SSDP, reached by its URL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/end_to_end/media_files.h"
#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/shared_network.h"

namespace lumenhall {

namespace {

const char kByUrl[] = "Lumenhall by URL";
const char kTwin[] = "Lumenhall twin";

const std::string kContent = Pattern(200000);

// Servers that answer no SSDP at all on the shared network's server side: reachable only by
// their description URL. The one by URL holds two tracks; the twins share one name and hold
// one folder each, named after the twin.
struct SilentServers {
  std::unique_ptr<ScriptedMediaServer> byUrl;
  std::unique_ptr<ScriptedMediaServer> twins[2];
};

ScriptedMediaServer* MakeSilent(SharedNetwork& net, const std::string& name) {
  auto* server =
      new ScriptedMediaServer(ServerNamespacePath(net), net.network.ServerAddress(), name, false);
  return server;
}

SilentServers& Silent(SharedNetwork& net) {
  static SilentServers* servers = nullptr;
  if (servers != nullptr) return *servers;
  servers = new SilentServers;  // lives for the test program, like the shared network's
  servers->byUrl.reset(MakeSilent(net, kByUrl));
  ScriptedMediaServer& byUrl = *servers->byUrl;
  byUrl.SetContent("one.mp3", ContentScript::kWhole, kContent);
  byUrl.SetContent("two.mp3", ContentScript::kWhole, kContent);
  ScriptedObject one{"one", "First track", false, byUrl.ContentUrl("one.mp3"),
                     static_cast<int64_t>(kContent.size())};
  ScriptedObject two{"two", "Second track", false, byUrl.ContentUrl("two.mp3"),
                     static_cast<int64_t>(kContent.size())};
  byUrl.SetFolder("0", {BrowseScript::kAnswer, {one, two, {"sub", "sub", true, "", -1}}});
  for (int i = 0; i < 2; ++i) {
    servers->twins[i].reset(MakeSilent(net, kTwin));
    servers->twins[i]->SetFolder(
        "0", {BrowseScript::kAnswer, {{"f", "twin " + std::to_string(i), true, "", -1}}});
  }
  return *servers;
}

#define USE_SILENT_SERVERS(net, silent) \
  USE_SHARED_NETWORK(net);              \
  SilentServers& silent = Silent(net);  \
  ASSERT_TRUE(silent.byUrl->Started()); \
  ASSERT_TRUE(silent.twins[0]->Started() && silent.twins[1]->Started())

// A run with the server given by URL; the short discovery is looked at again when the
// server's description was not read in time.
ProgramResult RunByUrl(const ScriptedMediaServer& server, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--server", server.DescriptionUrl()});
  return RunWithServer(kByUrl, std::move(arguments));
}

const std::string kRoot = std::string("/") + kByUrl;

}  // namespace

TEST(HostHomeNetworkTest, ServerGivenByUrlIsShownThoughMulticastNeverReachesIt) {
  USE_SILENT_SERVERS(net, silent);
  // Without its URL the server is never found: it answers no search.
  ProgramResult plain = RunProgram({"--wait", "1", "ls", "/"});
  EXPECT_FALSE(HasLine(plain.out, std::string(kByUrl) + "/")) << plain.out;
  ProgramResult given = RunByUrl(*silent.byUrl, {"ls", kRoot});
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(Lines(given.out), (std::vector<std::string>{"First track", "Second track", "sub/"}));
  // Also through the module's own variable.
  setenv("LUMENHALL_SERVERS", (" , " + silent.byUrl->DescriptionUrl() + ",").c_str(), 1);
  ProgramResult variable = RunWithServer(kByUrl, {"ls", kRoot});
  unsetenv("LUMENHALL_SERVERS");
  EXPECT_EQ(variable.status, 0) << variable.err;
  EXPECT_TRUE(HasLine(variable.out, "First track")) << variable.out;
}

TEST(HostHomeNetworkTest, ServersListsNameUdnAndAddressAndNumbersTwinsByUdn) {
  USE_SILENT_SERVERS(net, silent);
  std::vector<const ScriptedMediaServer*> twins = {silent.twins[0].get(), silent.twins[1].get()};
  std::vector<std::string> arguments = {"--wait", kShortWait, "--server",
                                        silent.byUrl->DescriptionUrl()};
  for (const ScriptedMediaServer* twin : twins) {
    arguments.insert(arguments.end(), {"--server", twin->DescriptionUrl()});
  }
  std::sort(twins.begin(), twins.end(),
            [](const ScriptedMediaServer* a, const ScriptedMediaServer* b) {
              return a->Udn() < b->Udn();
            });
  auto line = [](const std::string& name, const ScriptedMediaServer& server) {
    return name + "\t" + server.Udn().substr(5) + "\t" + server.DescriptionUrl();
  };
  // The same numbers on every run, whatever order the servers were found in.
  for (int run = 0; run < 3; ++run) {
    std::vector<std::string> servers = arguments;
    servers.push_back("servers");
    ProgramResult result = RunUntil(
        servers,
        [](const ProgramResult& r) {
          return r.out.find(std::string(kTwin) + "~2") != std::string::npos;
        },
        kRunsForDiscovery);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(HasLine(result.out, line(kByUrl, *silent.byUrl))) << result.out;
    EXPECT_TRUE(HasLine(result.out, line(std::string(kTwin) + "~1", *twins[0]))) << result.out;
    EXPECT_TRUE(HasLine(result.out, line(std::string(kTwin) + "~2", *twins[1]))) << result.out;
    // ls numbers them as servers does.
    std::vector<std::string> ls = arguments;
    ls.insert(ls.end(), {"ls", std::string("/") + kTwin + "~1"});
    ProgramResult first = RunUntil(
        ls, [](const ProgramResult& r) { return r.status == 0; }, kRunsForDiscovery);
    std::string expected = twins[0] == silent.twins[0].get() ? "twin 0/" : "twin 1/";
    EXPECT_EQ(Lines(first.out), std::vector<std::string>{expected}) << first.err;
  }
}

// Each --server that gives no server says why: a URL the module cannot read is wrong usage,
// and one it could not read a server from names the module's reason, or that nothing
// answered in time.
TEST(HostHomeNetworkTest, EachServerUrlThatGivesNoServerSaysWhy) {
  USE_SILENT_SERVERS(net, silent);
  const std::string address = net.network.ServerAddress();
  struct Usage {
    std::string url;
    std::string reason;
  } usage[] = {
      {"https://" + address + ":8200/rootDesc.xml", "not https"},
      {address + ":8200/rootDesc.xml", "starts with http:// (http://" + address},
      {"ftp://" + address + "/rootDesc.xml", "not ftp://"},
      {"http:///rootDesc.xml", "no host"},
  };
  for (const Usage& each : usage) {
    ProgramResult result = RunProgram({"--server", each.url, "ls", "/"});
    EXPECT_EQ(result.status, 2) << each.url;
    EXPECT_EQ(result.err.rfind("lumenhall: --server " + each.url + ": ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(each.reason), std::string::npos) << result.err;
  }
  // The test network's address that no host has, so nothing answers: at most ARP goes out,
  // on the test link.
  const std::string nobody = address.substr(0, address.rfind('.')) + ".99";
  struct Failed {
    std::string url;
    std::string reason;
  } failed[] = {
      {"http://" + address + ":9/rootDesc.xml", "connection failed"},
      {silent.byUrl->DescriptionUrl() + ".missing", "HTTP status 404"},
      {"http://" + nobody + ":8200/rootDesc.xml", "no answer within 1 s (--wait)"},
  };
  std::vector<std::string> arguments = {"--wait", "1"};
  for (const Failed& each : failed) arguments.insert(arguments.end(), {"--server", each.url});
  arguments.insert(arguments.end(), {"--server", silent.byUrl->DescriptionUrl(), "ls", kRoot});
  ProgramResult result = RunUntil(
      arguments, [](const ProgramResult& r) { return r.status == 0; }, kRunsForDiscovery);
  EXPECT_EQ(result.status, 0) << result.err;  // the server that answered is listed
  for (const Failed& each : failed) {
    size_t line = result.err.find("lumenhall: --server " + each.url + ": ");
    EXPECT_NE(line, std::string::npos) << result.err;
    if (line == std::string::npos) continue;
    EXPECT_NE(result.err.substr(line, result.err.find('\n', line) - line).find(each.reason),
              std::string::npos)
        << result.err;
  }
  EXPECT_EQ(result.err.find(silent.byUrl->DescriptionUrl() + ":"), std::string::npos) << result.err;
}

TEST(HostHomeNetworkTest, NoServerIsAFailureThatSaysWhereItLooked) {
  USE_SHARED_NETWORK(net);
  // A network of its own, with no server on it.
  TestNetwork empty;
  ASSERT_TRUE(empty.Available()) << empty.Reason();
  ASSERT_TRUE(empty.EnterClient());
  ProgramResult ls = RunProgram({"--wait", "0.5", "ls", "/"});
  ProgramResult servers = RunProgram({"--wait", "0.5", "servers"});
  empty.LeaveClient();
  for (const ProgramResult& result : {ls, servers}) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(kNoServerMessage, 0), 0u) << result.err;
    EXPECT_NE(result.err.find("; is multicast or UDP port 1900 blocked?\n"), std::string::npos)
        << result.err;
  }
}

TEST(HostHomeNetworkTest, MinidlnaWhoseSsdpIsDroppedIsReachedByItsUrl) {
  USE_SHARED_NETWORK(net);
  if (std::system("command -v nft >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "nft is not installed: nothing can drop the server's SSDP";
  }
  if (!TestNetwork::ServerInstalled("minidlna")) GTEST_SKIP() << "minidlna is not installed";
  // A network of its own, so that the other tests' servers keep their multicast.
  TestNetwork blocked;
  ASSERT_TRUE(blocked.Available()) << blocked.Reason();
  TemporaryFolder media;
  ASSERT_TRUE(media.Write("Behind.mp3", Mp3File("Behind", "Firewall", 100, 15)));
  ServerOptions options;
  options.friendlyName = "Lumenhall behind a firewall";
  options.port = 8206;
  ASSERT_GT(blocked.StartServer("minidlna", media.Path(), options), 0);
  // Searches to the server and its answers and announcements all use UDP port 1900.
  const std::string table = "inet lumenhall_no_ssdp";
  const std::string rules = "add table " + table + "; add chain " + table +
                            " in { type filter hook input priority 0 ; }; add chain " + table +
                            " out { type filter hook output priority 0 ; }; add rule " + table +
                            " in udp dport 1900 drop; add rule " + table +
                            " out udp sport 1900 drop; add rule " + table +
                            " out udp dport 1900 drop";
  std::string out;
  ASSERT_EQ(TestNetwork::RunTool({"exec", blocked.Name(), "server", "nft", rules}, &out), 0);
  const std::string url =
      "http://" + blocked.ServerAddress() + ":" + std::to_string(options.port) + "/rootDesc.xml";
  ASSERT_TRUE(blocked.EnterClient());
  ProgramResult plain = RunProgram({"--wait", "2", "ls", "/"});
  ProgramResult given =
      RunWithServer(options.friendlyName, {"--server", url, "ls", "/" + options.friendlyName});
  blocked.LeaveClient();
  TestNetwork::RunTool({"exec", blocked.Name(), "server", "nft", "delete table " + table}, &out);
  EXPECT_EQ(plain.status, 1) << plain.out;
  EXPECT_EQ(plain.err.rfind(kNoServerMessage, 0), 0u) << plain.err;
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_TRUE(HasLine(given.out, "Browse Folders/")) << given.out;
}

TEST(HostHomeNetworkTest, UrlAndM3uGiveTheItemsUrls) {
  USE_SILENT_SERVERS(net, silent);
  const std::string one = silent.byUrl->ContentUrl("one.mp3");
  const std::string two = silent.byUrl->ContentUrl("two.mp3");
  ProgramResult url = RunByUrl(*silent.byUrl, {"url", kRoot + "/First track"});
  EXPECT_EQ(url.status, 0) << url.err;
  EXPECT_EQ(url.out, one + "\n");
  ProgramResult folder = RunByUrl(*silent.byUrl, {"url", kRoot + "/sub"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
  ProgramResult m3u = RunByUrl(*silent.byUrl, {"m3u", kRoot});
  EXPECT_EQ(m3u.status, 0) << m3u.err;
  EXPECT_EQ(m3u.out,
            "#EXTM3U\n#EXTINF:-1,First track\n" + one + "\n#EXTINF:-1,Second track\n" + two + "\n");
}

// PLAYER is split into words as a shell splits them, but no shell reads it: the URL comes
// last, as one argument of its own.
TEST(HostHomeNetworkTest, PlayRunsThePlayerWithItsWordsAndTheUrlLast) {
  USE_SILENT_SERVERS(net, silent);
  TemporaryFolder folder;
  const std::string player = folder.Path() + "/my player";
  const std::string record = folder.Path() + "/arguments";
  ASSERT_TRUE(
      folder.Write("my player", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + "'\n"));
  ASSERT_EQ(chmod(player.c_str(), 0755), 0);
  const std::string url = silent.byUrl->ContentUrl("two.mp3");
  struct Case {
    std::string variable;
    std::string arguments;  // what the player was given, one a line after their count
  } cases[] = {
      {"'" + player + "'", "1\n" + url + "\n"},
      {"'" + player + "' -autoexit  --title \"two words\" it\\'s $HOME *",
       "7\n-autoexit\n--title\ntwo words\nit's\n$HOME\n*\n" + url + "\n"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.variable);
    setenv("PLAYER", each.variable.c_str(), 1);
    ProgramResult played = RunByUrl(*silent.byUrl, {"play", kRoot + "/Second track"});
    unsetenv("PLAYER");
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(ReadFile(record), each.arguments);
  }
  setenv("PLAYER", ("'" + player + " --flag").c_str(), 1);
  ProgramResult open = RunByUrl(*silent.byUrl, {"play", kRoot + "/Second track"});
  unsetenv("PLAYER");
  EXPECT_EQ(open.status, 1);
  EXPECT_NE(open.err.find("PLAYER cannot be read: a single quote is left open"), std::string::npos)
      << open.err;
}

TEST(HostHomeNetworkTest, GetContinuesAPartialDownloadFromItsLength) {
  USE_SILENT_SERVERS(net, silent);
  TemporaryFolder folder;
  const std::string destination = folder.Path() + "/one.mp3";
  // What an interrupted run left, cut at sizes around the program's own pieces.
  for (size_t kept : {size_t{0}, size_t{1}, size_t{65537}, kContent.size() - 1, kContent.size()}) {
    SCOPED_TRACE(kept);
    ASSERT_TRUE(folder.Write("one.mp3.part", kContent.substr(0, kept)));
    ProgramResult result =
        RunByUrl(*silent.byUrl, {"get", "--continue", kRoot + "/First track", destination});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFile(destination) == kContent) << ReadFile(destination).size();
    EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"one.mp3"});
  }
  // A part longer than the item is no part of it: refused and kept.
  ASSERT_TRUE(folder.Write("one.mp3.part", kContent + "x"));
  ProgramResult longer =
      RunByUrl(*silent.byUrl, {"get", "--continue", kRoot + "/First track", destination});
  EXPECT_EQ(longer.status, 1);
  EXPECT_EQ(ReadFile(destination + ".part"), kContent + "x");
}

// --continue appends only to a part of this item: its first and last bytes are read again
// from the server and compared; and never to a part with other hard links, which would grow
// with it.
TEST(HostHomeNetworkTest, GetContinueRefusesAPartOfAnotherItemOrWithOtherLinks) {
  USE_SILENT_SERVERS(net, silent);
  TemporaryFolder folder;
  const std::string destination = folder.Path() + "/one.mp3";
  const std::string part = destination + ".part";
  auto damaged = [](size_t length, size_t at) {
    std::string bytes = kContent.substr(0, length);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
  };
  const std::string cases[] = {
      damaged(30000, 0),                 // its first byte
      damaged(150000, 1000),             // early in a part longer than what is compared at each end
      damaged(150000, 149999),           // its last byte
      Pattern(200000).substr(7, 90000),  // another item's bytes
  };
  for (const std::string& kept : cases) {
    SCOPED_TRACE(kept.size());
    ASSERT_TRUE(folder.Write("one.mp3.part", kept));
    ProgramResult result =
        RunByUrl(*silent.byUrl, {"get", "--continue", kRoot + "/First track", destination});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("lumenhall: " + part + ": its bytes "), std::string::npos)
        << result.err;
    EXPECT_TRUE(ReadFile(part) == kept);
    EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"one.mp3.part"});
  }
  // A part with another name for its file: the other file stays as it is.
  ASSERT_TRUE(folder.Write("one.mp3.part", kContent.substr(0, 7)));
  ASSERT_EQ(link(part.c_str(), (folder.Path() + "/other").c_str()), 0);
  ProgramResult linked =
      RunByUrl(*silent.byUrl, {"get", "--continue", kRoot + "/First track", destination});
  EXPECT_EQ(linked.status, 1);
  EXPECT_NE(linked.err.find("hard link"), std::string::npos) << linked.err;
  EXPECT_EQ(ReadFile(folder.Path() + "/other"), kContent.substr(0, 7));
  EXPECT_EQ(FolderNames(folder.Path()).size(), 2u);
}

// A download killed (SIGKILL) leaves its hidden file: the next one in that folder removes it,
// but not the file of a download that still runs (it holds its file).
TEST(HostHomeNetworkTest, GetRemovesTheFilesThatKilledDownloadsLeft) {
  USE_SILENT_SERVERS(net, silent);
  TemporaryFolder folder;
  ASSERT_TRUE(folder.Write(".lumenhall-Ab12Cd", "left by a killed run"));
  ASSERT_TRUE(folder.Write(".lumenhall-Held01", "held by a running one"));
  ASSERT_TRUE(folder.Write(".lumenhall-mine.txt", "a name of another shape"));
  int held = open((folder.Path() + "/.lumenhall-Held01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  ProgramResult got = RunByUrl(*silent.byUrl, {"get", kRoot + "/First track", folder.Path()});
  close(held);
  EXPECT_EQ(got.status, 0) << got.err;
  std::vector<std::string> names = FolderNames(folder.Path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".lumenhall-Held01", ".lumenhall-mine.txt",
                                             "First track.mp3"}));
}

TEST(HostHomeNetworkTest, GetNoClobberLeavesAnExistingFileAlone) {
  USE_SILENT_SERVERS(net, silent);
  TemporaryFolder folder;
  const std::string destination = folder.Path() + "/one.mp3";
  ASSERT_TRUE(folder.Write("one.mp3", "mine"));
  ProgramResult kept =
      RunByUrl(*silent.byUrl, {"get", "--no-clobber", kRoot + "/First track", destination});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.err.find("left as it is"), std::string::npos) << kept.err;
  EXPECT_EQ(ReadFile(destination), "mine");
  EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"one.mp3"});
  // Where nothing is, it downloads.
  const std::string fresh = folder.Path() + "/fresh.mp3";
  ProgramResult got =
      RunByUrl(*silent.byUrl, {"get", "--no-clobber", kRoot + "/First track", fresh});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_TRUE(ReadFile(fresh) == kContent);
}

// Ctrl-C ends every command with 130: one that has nothing to clean up (ls, still in its
// discovery wait) and one that stops at its next step (watch).
TEST(HostHomeNetworkTest, InterruptIsExitStatus130InEveryCommand) {
  USE_SHARED_NETWORK(net);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--wait", "60", "ls", "/"}, std::vector<std::string>{"watch"}}) {
    SCOPED_TRACE(arguments.back());
    RunningProgram program(arguments);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.AwaitCaught(SIGINT, 30000));
    ProgramResult result = program.Interrupt();
    EXPECT_EQ(result.status, 130) << result.err;
  }
}

TEST(HostHomeNetworkTest, VersionAndReadableSizes) {
  USE_SILENT_SERVERS(net, silent);
  ProgramResult version = RunProgram({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("lumenhall ", 0), 0u) << version.out;
  ProgramResult sizes = RunByUrl(*silent.byUrl, {"ls", "-l", "-h", kRoot});
  EXPECT_EQ(sizes.status, 0) << sizes.err;
  EXPECT_TRUE(
      HasLine(sizes.out, "195.3 KiB\taudio/mpeg\tobject.item.audioItem.musicTrack\tFirst track"))
      << sizes.out;
}

}  // namespace lumenhall
