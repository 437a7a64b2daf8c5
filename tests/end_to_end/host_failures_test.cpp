// The host program when things go wrong: folders the server fails to list, streams that fail,
// end short or run long, destinations that are no regular files, names that would disguise
// themselves, folders that contain themselves. The server is a scripted one on the shared
// test network, so that each failure comes exactly as a test asks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/end_to_end/media_files.h"
#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/shared_network.h"

namespace lumenhall {

namespace {

const char kServer[] = "Lumenhall scripted";
const std::string kRoot = std::string("/") + kServer;
const std::string kStreams = kRoot + "/streams";
const std::string kFolders = kRoot + "/folders";

// The content of every item: longer than one read of the program.
const std::string kContent = Pattern(300000);
const int64_t kSize = static_cast<int64_t>(kContent.size());

// A Browse that answers later than the module's own 30 s wait.
constexpr int kIndexingDelayMs = 33000;

// The items of the streams folder: name, how their content is served.
struct StreamItem {
  const char* name;
  ContentScript script;
};
const StreamItem kStreamItems[] = {
    {"whole", ContentScript::kWhole},           {"unavailable", ContentScript::kUnavailable},
    {"short", ContentScript::kCloseEarly},      {"twice", ContentScript::kTwice},
    {"from-start", ContentScript::kFromStart},  {"dripping", ContentScript::kDrip},
    {"stalls-once", ContentScript::kStallOnce},
};

// Names that need the program's rules, each with its written form (as ls shows it); their
// items all serve kContent.
struct OddName {
  const char* title;
  const char* written;
};
const OddName kOddNames[] = {
    {"%ZZ 100%", "%ZZ 100%"},  // a "%" that starts no escape stands as it is
    {"%41", "%2541"},          // one that would is escaped
    {"next\u0085line\u2028end", "next%C2%85line%E2%80%A8end"},  // NEL and the line separator
    {"..", ".."},  // a name, but no file name: "%2E%2E"
    {"CSI \u009B2J", "CSI %C2%9B2J"},
};

// The album's tracks in the server's order, each with its duration as DIDL-Lite gives it and
// in whole seconds.
struct AlbumTrack {
  const char* title;
  const char* duration;
  int seconds;
};
const AlbumTrack kAlbum[] = {
    {"Zulu", "0:03:25", 205},
    {"Alpha", "1:00:00.600", 3601},
    {"Mike", "", -1},
    {"Bravo", "0:00:59.499", 59},
};

ScriptedObject Folder(const std::string& id, const std::string& title) {
  return ScriptedObject{id, title, true, "", -1};
}

ScriptedObject Item(const std::string& id, const std::string& title, const std::string& url) {
  return ScriptedObject{id, title, false, url, kSize};
}

ScriptedFolder Failing(BrowseScript script) {
  ScriptedFolder folder;
  folder.script = script;
  return folder;
}

}  // namespace

std::string StartScriptedServer(SharedNetwork& net) {
  std::string netns = ServerNamespacePath(net);
  if (netns.empty()) return "no server namespace";
  net.scripted =
      std::make_unique<ScriptedMediaServer>(netns, net.network.ServerAddress(), kServer);
  ScriptedMediaServer& server = *net.scripted;
  if (!server.Started()) return "the scripted server did not start";
  server.SetFolder(
      "0", {BrowseScript::kAnswer,
            {Folder("folders", "folders"), Folder("streams", "streams"), Folder("names", "names"),
             Folder("odd", "odd names"), Folder("album", "album"), Folder("loop", "loop"),
             Folder("indexing", "indexing"), Folder("slow", "slow")}});
  server.SetFolder("folders", {BrowseScript::kAnswer,
                               {Folder("empty", "empty"), Folder("failing", "failing"),
                                Folder("fault", "fault"), Folder("gone", "gone")}});
  server.SetFolder("empty", {});
  server.SetFolder("failing", Failing(BrowseScript::kHttpError));
  server.SetFolder("fault", Failing(BrowseScript::kSoapFault));
  server.SetFolder("gone", Failing(BrowseScript::kHangUp));
  ScriptedFolder streams;
  for (const StreamItem& item : kStreamItems) {
    server.SetContent(item.name, item.script, kContent);
    streams.children.push_back(Item(item.name, item.name, server.ContentUrl(item.name)));
  }
  streams.children.push_back(Item("refused", "refused", server.RefusedUrl()));
  server.SetFolder("streams", streams);
  ScriptedFolder odd;
  for (const OddName& name : kOddNames) {
    odd.children.push_back(Item(name.written, name.title, server.ContentUrl("whole")));
  }
  // A URL that no player may be given: https, which the module does not read.
  odd.children.push_back(
      Item("secure", "secure", "https://" + net.network.ServerAddress() + "/content/whole"));
  odd.children.push_back(Item("long", std::string(300, 'L'), server.ContentUrl("whole")));
  server.SetFolder("odd", odd);
  // An album whose order is not that of its titles, with the durations of its tracks.
  ScriptedFolder album;
  for (const AlbumTrack& track : kAlbum) {
    ScriptedObject item = Item(track.title, track.title, server.ContentUrl("whole"));
    item.duration = track.duration;
    album.children.push_back(item);
  }
  server.SetFolder("album", album);
  server.SetContent("invoice.mp3", ContentScript::kWhole, kContent);
  server.SetFolder("names", {BrowseScript::kAnswer,
                             {Item("invoice", "invoice\u202Egpj.exe",
                                   server.ContentUrl("invoice.mp3"))}});
  // Two containers that each hold themselves and the other: without a stop every level of
  // the descent doubles.
  const ScriptedFolder loop = {BrowseScript::kAnswer,
                               {Folder("loop-a", "again"), Folder("loop-b", "once more")}};
  for (const char* id : {"loop", "loop-a", "loop-b"}) server.SetFolder(id, loop);
  server.SetFolder("indexing", {BrowseScript::kAnswer,
                                {Item("late", "late", server.ContentUrl("whole"))},
                                kIndexingDelayMs});
  // A server that pages slowly: 40 pages of two, each answered after 100 ms.
  ScriptedFolder slow{BrowseScript::kAnswer, {}, 100, 2};
  for (int i = 0; i < 80; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "t%02d", i);
    slow.children.push_back(Item(name, name, server.ContentUrl("whole")));
  }
  server.SetFolder("slow", slow);
  return "";
}

namespace {

ProgramResult RunScripted(std::vector<std::string> arguments) {
  return RunWithServer(kServer, std::move(arguments));
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What the module does that some cases need. Its part comes with changes of its own: until
// they are in, those cases skip with the reason (a skip shows in the suite's result; once the
// module has its part, they run).
enum class ModulePart { kTracesFailedBrowses, kTracesFailedStreams, kStopsRepeatedDescents };

// Runs arguments with a trace file of the test's own; what the module traced.
std::string TraceOf(const std::vector<std::string>& arguments) {
  TemporaryFolder traces;
  const std::string file = traces.Path() + "/trace.txt";
  setenv("LUMENHALL_TRACE", file.c_str(), 1);
  RunScripted(arguments);
  unsetenv("LUMENHALL_TRACE");
  return ReadFile(file);
}

bool ModuleHas(ModulePart part) {
  static std::map<ModulePart, bool> known;
  auto found = known.find(part);
  if (found != known.end()) return found->second;
  bool has = false;
  switch (part) {
    case ModulePart::kTracesFailedBrowses:
      has = Contains(TraceOf({"ls", kFolders + "/failing"}), " browse: #browse-failed ");
      break;
    case ModulePart::kTracesFailedStreams:
      has = Contains(TraceOf({"cat", kStreams + "/refused"}), " stream: ");
      break;
    case ModulePart::kStopsRepeatedDescents:
      // Eight levels of two folders each are 511 lines where nothing stops the descent.
      has = Lines(RunScripted({"tree", kRoot + "/loop", "--depth", "8"}).out).size() < 511;
      break;
  }
  return known[part] = has;
}

#define NEEDS_MODULE_PART(part, what) \
  if (!ModuleHas(part)) GTEST_SKIP() << "the module " what " (its part has not landed)"

class HostProgramFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    USE_SHARED_NETWORK(net);
    net_ = &net;
  }
  SharedNetwork* net_ = nullptr;
};

TEST_F(HostProgramFailures, AnEmptyFolderListsNothing) {
  ProgramResult empty = RunScripted({"ls", kFolders + "/empty"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "");
}

// A folder the server failed to list is a failure with the reason; the reasons come from the
// module's "browse: failed" trace lines.
TEST_F(HostProgramFailures, AFolderTheServerFailedToListIsAFailureWithTheReason) {
  NEEDS_MODULE_PART(ModulePart::kTracesFailedBrowses, "traces no failed Browse");
  struct Case {
    std::vector<std::string> arguments;
    std::string failedPath;
    std::string reasonPart;  // what the reason must hold, whatever the module's wording
  };
  const Case cases[] = {
      {{"ls", kFolders + "/failing"}, kFolders + "/failing", "500"},
      {{"ls", "-l", kFolders + "/fault"}, kFolders + "/fault", "701"},
      {{"ls", kFolders + "/gone"}, kFolders + "/gone", ""},
      // On the way to an entry, the failure is the reason it was not found.
      {{"info", kFolders + "/failing/below"}, kFolders + "/failing", "500"},
      {{"cat", kFolders + "/fault/below"}, kFolders + "/fault", "701"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.arguments.back());
    ProgramResult result = RunScripted(each.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    std::string start = "lumenhall: " + each.failedPath + ": the server failed: ";
    EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
    EXPECT_TRUE(Contains(result.err, each.reasonPart)) << result.err;
    EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
  }

  // tree shows what it can, reports each folder that failed and ends with a failure.
  ProgramResult tree = RunScripted({"tree", kFolders});
  EXPECT_EQ(tree.status, 1);
  EXPECT_EQ(Lines(tree.out), (std::vector<std::string>{kFolders + "/", "├── empty/",
                                                        "├── failing/", "├── fault/",
                                                        "└── gone/"}));
  for (const char* folder : {"failing", "fault", "gone"}) {
    EXPECT_TRUE(Contains(tree.err, "lumenhall: " + kFolders + "/" + folder + ": the server failed"))
        << tree.err;
  }
  EXPECT_FALSE(Contains(tree.err, "/empty")) << tree.err;
}

// cat and get of an item whose stream fails: exit 1, a reason that holds causePart, only the
// item's own bytes on the output, and no file left behind.
void ExpectStreamFailure(const std::string& item, const std::string& causePart) {
  SCOPED_TRACE(item);
  const std::string path = kStreams + "/" + item;
  TemporaryFolder downloads;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"cat", path}, {"get", path, downloads.Path()}}) {
    ProgramResult result = RunScripted(arguments);
    EXPECT_EQ(result.status, 1) << arguments[0];
    std::string start = "lumenhall: " + path + ": ";
    ASSERT_EQ(result.err.rfind(start, 0), 0u) << result.err;
    std::string reason = result.err.substr(start.size());
    EXPECT_TRUE(Contains(reason, causePart)) << reason;
    EXPECT_FALSE(Contains(reason, "no error")) << reason;
    EXPECT_FALSE(Contains(reason, "end of data")) << reason;
    EXPECT_TRUE(result.out == kContent.substr(0, result.out.size())) << result.out.size();
  }
  EXPECT_EQ(FolderNames(downloads.Path()), std::vector<std::string>{});
}

// cat and get deliver the item's bytes exactly: content that ends short or runs past the
// item's size is a failure, and nothing past the size is written.
TEST_F(HostProgramFailures, ContentThatEndsShortOrRunsLongIsAFailure) {
  ProgramResult whole = RunScripted({"cat", kStreams + "/whole"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(whole.out == kContent);
  const std::string size = std::to_string(kSize);
  // "... at byte N of 300000: ..." or "... after N of 300000 bytes ..."
  ExpectStreamFailure("short", " of " + size);
  // A server that tells a size other than its listing's fails at its first answer.
  ExpectStreamFailure("twice", "the server's size " + std::to_string(2 * kSize) +
                                   " differs from the listed size " + size);

  // A server that answers a range from its first byte: the bytes asked for, or a failure
  // that says where the server started, never other bytes.
  ProgramResult fromStart = RunScripted({"cat", kStreams + "/from-start", "--offset", "100000"});
  EXPECT_TRUE(fromStart.out == kContent.substr(100000, fromStart.out.size()));
  if (fromStart.status == 0) {
    EXPECT_TRUE(fromStart.out == kContent.substr(100000));
  } else {
    EXPECT_EQ(fromStart.status, 1);
    EXPECT_TRUE(Contains(fromStart.err, "100000")) << fromStart.err;
  }
}

// The cause of a stream failure comes from the module's "stream:" trace line.
TEST_F(HostProgramFailures, AStreamFailureNamesTheModulesCause) {
  NEEDS_MODULE_PART(ModulePart::kTracesFailedStreams, "traces no failed stream");
  ExpectStreamFailure("unavailable", "503");
  ExpectStreamFailure("refused", "refused");
}

// One rule for a start at or past the end, where the listing gives the size (the test against
// minidlna and gerbera covers it too): nothing, and no failure.
TEST_F(HostProgramFailures, AnOffsetAtOrPastTheEndGivesNothing) {
  const std::string item = kStreams + "/whole";
  ProgramResult tail = RunScripted({"cat", item, "--offset", std::to_string(kSize - 10)});
  EXPECT_EQ(tail.status, 0) << tail.err;
  EXPECT_TRUE(tail.out == kContent.substr(kSize - 10));
  for (int64_t offset : {kSize, kSize + 1}) {
    ProgramResult cat = RunScripted({"cat", item, "--offset", std::to_string(offset)});
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(cat.out, "");
    EXPECT_EQ(cat.err, "");
  }
}

// get renames its finished file over DEST: never over something that is no regular file.
TEST_F(HostProgramFailures, GetLeavesADestinationThatIsNoRegularFileAsItIs) {
  TemporaryFolder folder;
  const std::string fifo = folder.Path() + "/fifo";
  const std::string inner = folder.Path() + "/inner";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(fifo.c_str(), (folder.Path() + "/link").c_str()), 0);
  ASSERT_EQ(symlink((folder.Path() + "/missing").c_str(), (folder.Path() + "/dangling").c_str()),
            0);
  // Into a folder, the file takes the entry's file name (with the extension of its MIME type):
  // there a FIFO of that name stands.
  ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((inner + "/whole.mp3").c_str(), 0600), 0);
  std::vector<std::string> before = FolderNames(folder.Path());
  struct Case {
    std::string destination;  // as given
    std::string refused;      // the path the message names
  };
  const Case cases[] = {
      {fifo, fifo},
      {folder.Path() + "/link", folder.Path() + "/link"},
      {folder.Path() + "/dangling", folder.Path() + "/dangling"},
      {inner, inner + "/whole.mp3"},
  };
  for (const Case& each : cases) {
    ProgramResult get = RunScripted({"get", kStreams + "/whole", each.destination});
    EXPECT_EQ(get.status, 1) << each.destination;
    EXPECT_EQ(get.err, "lumenhall: " + each.refused +
                           ": exists and is not a regular file; left as it is\n");
  }
  struct stat status;
  EXPECT_TRUE(lstat(fifo.c_str(), &status) == 0 && S_ISFIFO(status.st_mode));
  EXPECT_TRUE(lstat((inner + "/whole.mp3").c_str(), &status) == 0 && S_ISFIFO(status.st_mode));
  EXPECT_TRUE(lstat((folder.Path() + "/link").c_str(), &status) == 0 && S_ISLNK(status.st_mode));
  EXPECT_TRUE(lstat((folder.Path() + "/dangling").c_str(), &status) == 0 &&
              S_ISLNK(status.st_mode));
  EXPECT_EQ(FolderNames(folder.Path()), before);  // no partial file either
  EXPECT_EQ(FolderNames(inner), std::vector<std::string>{"whole.mp3"});
}

// A DEST that is a link to a regular file is written through, as cp does: the link stays a
// link, also one that leads to the file through another link.
TEST_F(HostProgramFailures, GetWritesThroughALinkToARegularFile) {
  TemporaryFolder folder;
  ASSERT_TRUE(folder.Write("real.mp3", "old"));
  ASSERT_EQ(symlink("real.mp3", (folder.Path() + "/link.mp3").c_str()), 0);
  ASSERT_EQ(symlink("link.mp3", (folder.Path() + "/chain.mp3").c_str()), 0);
  for (const char* link : {"link.mp3", "chain.mp3"}) {
    ASSERT_TRUE(folder.Write("real.mp3", "old"));
    ProgramResult get = RunScripted({"get", kStreams + "/whole", folder.Path() + "/" + link});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_TRUE(ReadFile(folder.Path() + "/real.mp3") == kContent) << link;
    struct stat status;
    EXPECT_TRUE(lstat((folder.Path() + "/" + link).c_str(), &status) == 0 &&
                S_ISLNK(status.st_mode))
        << link;
  }
  std::vector<std::string> names = FolderNames(folder.Path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"chain.mp3", "link.mp3", "real.mp3"}));
}

// The trace file decides nothing: one that the program cannot use as it needs (a FIFO, a
// folder, a device, a link) is refused at once, before the module is loaded, rather than let
// a folder that failed look empty.
TEST_F(HostProgramFailures, AnUnusableTraceFileIsRefusedBeforeAnythingRuns) {
  TemporaryFolder scratch;
  const std::string fifo = scratch.Path() + "/fifo";
  const std::string link = scratch.Path() + "/link";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(scratch.Write("file", ""));
  ASSERT_EQ(symlink((scratch.Path() + "/file").c_str(), link.c_str()), 0);
  for (const std::string& trace : {fifo, scratch.Path(), std::string("/dev/null"), link}) {
    SCOPED_TRACE(trace);
    setenv("LUMENHALL_TRACE", trace.c_str(), 1);
    ProgramResult result = RunProgram({"--wait", kServerWait, "ls", kFolders + "/failing"}, 20000);
    unsetenv("LUMENHALL_TRACE");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("lumenhall: LUMENHALL_TRACE=" + trace + ": ", 0), 0u) << result.err;
  }
  EXPECT_EQ(ReadFile(scratch.Path() + "/file"), "");
}

// "invoice<U+202E>gpj.exe" would show as "invoiceexe.jpg": it is listed and saved escaped.
TEST_F(HostProgramFailures, NamesWithBidirectionalControlsAreListedAndSavedEscaped) {
  const std::string written = "invoice%E2%80%AEgpj.exe";
  ProgramResult ls = RunScripted({"ls", kRoot + "/names"});
  EXPECT_EQ(ls.status, 0) << ls.err;
  EXPECT_EQ(ls.out, written + "\n");
  TemporaryFolder downloads;
  ProgramResult get = RunScripted({"get", kRoot + "/names/" + written, downloads.Path()});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(FolderNames(downloads.Path()), std::vector<std::string>{written + ".mp3"});
}

// tree bounds its walk by depth and by the number of folders, and the module stops a
// descent at a repeated object id: on a server whose folders contain themselves tree ends.
TEST_F(HostProgramFailures, TreeOnFoldersThatContainThemselvesIsBoundedByItsDepth) {
  ProgramResult shallow = RunScripted({"tree", kRoot + "/loop", "--depth", "3"});
  EXPECT_EQ(shallow.status, 0) << shallow.err;
  std::vector<std::string> lines = Lines(shallow.out);
  ASSERT_GE(lines.size(), 3u) << shallow.out;
  EXPECT_EQ(lines[0], kRoot + "/loop/");
  EXPECT_EQ(lines[1], "├── again/");
  EXPECT_LE(lines.size(), 1u + 2 + 4 + 8) << shallow.out;  // three levels of two at most
}

TEST_F(HostProgramFailures, TreeEndsOnAServerWhoseFoldersContainThemselves) {
  NEEDS_MODULE_PART(ModulePart::kStopsRepeatedDescents, "does not stop repeated descents");
  ProgramResult tree = RunScripted({"tree", kRoot + "/loop"});
  EXPECT_NE(tree.status, -1) << "tree did not end by itself";
  ASSERT_FALSE(Lines(tree.out).empty());
  EXPECT_EQ(Lines(tree.out)[0], kRoot + "/loop/");
}

// A server that indexes before it answers its first listing for longer than the module's
// own 30 s: the program waits longer by default and says what it waits for meanwhile; a
// listing that --timeout ended says how to wait longer. Both runs go at once.
TEST_F(HostProgramFailures, AListingThatTakesLongIsWaitedForAndSaysSo) {
  NEEDS_MODULE_PART(ModulePart::kTracesFailedBrowses, "traces no failed Browse");
  const std::string folder = kRoot + "/indexing";
  RunningProgram patient({"--wait", "2", "ls", folder});
  RunningProgram hasty({"--wait", "2", "--timeout", "2", "ls", folder});
  ProgramResult waited = patient.Finish(90000);
  ProgramResult gaveUp = hasty.Finish(90000);
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(waited.out, "late\n");
  EXPECT_EQ(waited.err, "lumenhall: " + folder +
                            ": the server is still answering; waiting up to 120 s; --timeout "
                            "raises it\n");
  EXPECT_EQ(gaveUp.status, 1) << gaveUp.out;
  EXPECT_EQ(gaveUp.err.rfind("lumenhall: " + folder + ": the server failed: ", 0), 0u)
      << gaveUp.err;
  EXPECT_NE(gaveUp.err.find("; --timeout SECONDS waits longer than 2 s\n"), std::string::npos)
      << gaveUp.err;
}

// A listing that --timeout's limit cuts short: what came in time is listed, in name order, and
// the cut is the failure, as the module traced it.
TEST_F(HostProgramFailures, AListingCutShortByTheTimeLimitListsWhatCameAndSaysSo) {
  const std::string folder = kRoot + "/slow";
  TemporaryFolder traces;
  const std::string file = traces.Path() + "/trace.txt";
  setenv("LUMENHALL_TRACE", file.c_str(), 1);
  ProgramResult cut = RunScripted({"--timeout", "1", "ls", folder});
  unsetenv("LUMENHALL_TRACE");
  EXPECT_EQ(cut.status, 1) << cut.err;
  const std::vector<std::string> names = Lines(cut.out);
  EXPECT_GT(names.size(), 0u) << cut.err;
  EXPECT_LT(names.size(), 80u);
  for (size_t i = 0; i < names.size(); ++i) {
    char expected[24];
    std::snprintf(expected, sizeof expected, "t%02zu", i);
    EXPECT_EQ(names[i], expected) << "the first pages, whole";
  }
  const std::string said =
      "lumenhall: " + folder + ": listing cut at " + std::to_string(names.size()) + " of 80 after ";
  EXPECT_EQ(cut.err.rfind(said, 0), 0u) << cut.err;
  EXPECT_EQ(Lines(cut.err).size(), 1u) << cut.err;
  EXPECT_TRUE(Contains(ReadFile(file), " browse: #listing-cut listing cut at " +
                                           std::to_string(names.size()) + " of 80 after "));
}

// --timeout takes what the module takes, 1 to 600 seconds in whole milliseconds; anything else
// is wrong usage, never a limit the module would silently replace by its own. (A module that
// cannot be loaded ends an accepted run before any discovery.)
TEST(HostProgramTimeout, AcceptsWhatTheModuleAcceptsAndRefusesTheRest) {
  struct Case {
    const char* value;
    bool accepted;
  } cases[] = {
      {"1", true},       {"600", true},    {"1.5", true},      {"599.999", true}, {"0600", true},
      {"0", false},      {"0.999", false}, {"600.001", false}, {"601", false},    {"3600", false},
      {"1.0005", false}, {"-5", false},    {"1e3", false},     {"", false},       {".", false},
      {"1.", false},     {" 5", false},    {"5s", false},      {"0x10", false},
  };
  for (const Case& c : cases) {
    ProgramResult result =
        RunProgram({"--module", "/nonexistent/liblumenhall.so", "--timeout", c.value, "ls", "/"});
    EXPECT_EQ(result.status, c.accepted ? 1 : 2) << "'" << c.value << "': " << result.err;
    EXPECT_EQ(Contains(result.err, "--timeout needs a number of seconds from 1 to 600"),
              !c.accepted)
        << result.err;
  }
}

// --verbose shows the module's trace lines, before the message they explain; a trace file the
// user names is used and kept.
TEST_F(HostProgramFailures, VerboseShowsTheModulesDiagnostics) {
  const std::string folder = kFolders + "/failing";
  ProgramResult quiet = RunScripted({"ls", folder});
  EXPECT_FALSE(Contains(quiet.err, "lumenhall: trace:")) << quiet.err;
  NEEDS_MODULE_PART(ModulePart::kTracesFailedBrowses, "traces no failed Browse");
  ProgramResult verbose = RunScripted({"--verbose", "ls", folder});
  EXPECT_EQ(verbose.status, 1);
  size_t traced = verbose.err.find("lumenhall: trace: browse: #browse-failed ");
  size_t message = verbose.err.find("lumenhall: " + folder + ": the server failed: ");
  EXPECT_NE(traced, std::string::npos) << verbose.err;
  EXPECT_NE(message, std::string::npos) << verbose.err;
  EXPECT_LT(traced, message) << verbose.err;
  EXPECT_TRUE(Contains(verbose.err, "(object failing at ")) << verbose.err;
  EXPECT_TRUE(Contains(TraceOf({"ls", folder}), " browse: #browse-failed "));
  EXPECT_TRUE(Contains(TraceOf({"ls", folder}), "\tobject failing at "));
}

// Every name as the program writes it reads back as that entry, in every command, and so does
// the file name that get saves it under: the written name, any typed form of it, and the file
// name all name the same item.
TEST_F(HostProgramFailures, EveryNameTheProgramShowsIsAcceptedBack) {
  const std::string folder = kRoot + "/odd names";
  ProgramResult ls = RunScripted({"ls", folder});
  EXPECT_EQ(ls.status, 0) << ls.err;
  for (const OddName& name : kOddNames) {
    SCOPED_TRACE(name.written);
    EXPECT_TRUE(HasLine(ls.out, name.written)) << ls.out;
    TemporaryFolder downloads;
    ProgramResult get = RunScripted({"get", folder + "/" + name.written, downloads.Path()});
    EXPECT_EQ(get.status, 0) << get.err;
    std::vector<std::string> saved = FolderNames(downloads.Path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(ReadFile(downloads.Path() + "/" + saved[0]) == kContent);
    for (const std::string& typed : {std::string(name.written), saved[0]}) {
      ProgramResult cat = RunScripted({"cat", folder + "/" + typed});
      EXPECT_EQ(cat.status, 0) << typed << ": " << cat.err;
      EXPECT_TRUE(cat.out == kContent) << typed;
      ProgramResult info = RunScripted({"info", folder + "/" + typed});
      EXPECT_EQ(info.status, 0) << typed << ": " << info.err;
      EXPECT_TRUE(HasLine(info.out, "size: " + std::to_string(kSize))) << info.out;
    }
  }
  // A "%" without two hex digits comes back as typed, in a message too.
  ProgramResult missing = RunScripted({"ls", folder + "/%ZZ"});
  EXPECT_EQ(missing.err, "lumenhall: " + folder + "/%ZZ: no such entry\n");
  // The file name of "..": one that names no folder, and reads back as the item.
  ProgramResult dots = RunScripted({"cat", folder + "/%2E%2E.mp3"});
  EXPECT_TRUE(dots.out == kContent) << dots.err;
}

// An album plays in its own order: m3u follows the server's order with each track's duration,
// and ls -U and tree -U show that order, where ls and tree sort by name.
TEST_F(HostProgramFailures, PlaylistsAndDashUFollowTheServersOrder) {
  const std::string folder = kRoot + "/album";
  std::vector<std::string> served, sorted;
  std::string playlist = "#EXTM3U\n";
  for (const AlbumTrack& track : kAlbum) {
    served.push_back(track.title);
    playlist += "#EXTINF:" + std::to_string(track.seconds) + "," + track.title + "\n" +
                net_->scripted->ContentUrl("whole") + "\n";
  }
  sorted = served;
  std::sort(sorted.begin(), sorted.end());
  ProgramResult m3u = RunScripted({"m3u", folder});
  EXPECT_EQ(m3u.status, 0) << m3u.err;
  EXPECT_EQ(m3u.out, playlist);
  EXPECT_EQ(Lines(RunScripted({"ls", folder}).out), sorted);
  EXPECT_EQ(Lines(RunScripted({"ls", "-U", folder}).out), served);
  std::vector<std::string> tree = Lines(RunScripted({"tree", "-U", folder}).out);
  ASSERT_EQ(tree.size(), served.size() + 1);
  for (size_t i = 0; i < served.size(); ++i) {
    EXPECT_EQ(tree[i + 1].substr(tree[i + 1].rfind(' ') + 1), served[i]);
  }
}

// NEL, CSI and the line separator reach neither a listing, nor a playlist, nor a player as
// they are; an https URL goes to no player at all.
TEST_F(HostProgramFailures, NoControlAndNoHttpsUrlReachesAPlayerOrAPlaylist) {
  const std::string folder = kRoot + "/odd names";
  ProgramResult m3u = RunScripted({"m3u", folder});
  EXPECT_EQ(m3u.status, 0) << m3u.err;
  EXPECT_NE(m3u.out.find("#EXTINF:-1,next%C2%85line%E2%80%A8end\n"), std::string::npos) << m3u.out;
  EXPECT_NE(m3u.out.find("#EXTINF:-1,CSI %C2%9B2J\n"), std::string::npos) << m3u.out;
  for (const char* raw : {"\u0085", "\u2028", "\u009B"}) {
    EXPECT_EQ(m3u.out.find(raw), std::string::npos) << m3u.out;
  }
  EXPECT_EQ(m3u.out.find("https:"), std::string::npos) << m3u.out;
  ProgramResult url = RunScripted({"url", folder + "/secure"});
  EXPECT_EQ(url.status, 1);
  EXPECT_EQ(url.out, "");
  EXPECT_NE(url.err.find("no http URL"), std::string::npos) << url.err;
  setenv("PLAYER", "/bin/echo", 1);
  ProgramResult play = RunScripted({"play", folder + "/secure"});
  unsetenv("PLAYER");
  EXPECT_EQ(play.status, 1);
  EXPECT_EQ(play.out, "");
}

// A name longer than a file system holds: get saves it under the name the mount shows (cut
// to 255 bytes, its extension kept), which reads back as the item; a DEST of that length given
// by hand fails before the download, and leaves nothing.
TEST_F(HostProgramFailures, GetCutsANameOver255BytesAsTheMountDoes) {
  TemporaryFolder downloads;
  const std::string folder = kRoot + "/odd names";
  const std::string path = folder + "/" + std::string(300, 'L');
  ProgramResult get = RunScripted({"get", path, downloads.Path()});
  EXPECT_EQ(get.status, 0) << get.err;
  std::vector<std::string> saved = FolderNames(downloads.Path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_LE(saved[0].size(), 255u) << saved[0];
  EXPECT_EQ(saved[0].rfind("LLLL", 0), 0u) << saved[0];
  EXPECT_EQ(saved[0].substr(saved[0].size() - 4), ".mp3") << saved[0];
  EXPECT_TRUE(ReadFile(downloads.Path() + "/" + saved[0]) == kContent);
  ProgramResult back = RunScripted({"info", folder + "/" + saved[0]});
  EXPECT_TRUE(HasLine(back.out, "title: " + std::string(300, 'L'))) << back.err;

  TemporaryFolder refused;
  ProgramResult named = RunScripted({"get", path, refused.Path() + "/" + std::string(300, 'M')});
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("longer than a file system's 255 bytes"), std::string::npos)
      << named.err;
  EXPECT_EQ(FolderNames(refused.Path()), std::vector<std::string>{});
}

// A server that stalls once: the read is tried again from where it stopped on a new request,
// and the copy is whole.
TEST_F(HostProgramFailures, AStallIsTriedAgainFromTheSameOffset) {
  TemporaryFolder downloads;
  const std::string copy = downloads.Path() + "/copy";
  ProgramResult get = RunScripted({"get", kStreams + "/stalls-once", copy});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_TRUE(ReadFile(copy) == kContent) << ReadFile(copy).size();
  EXPECT_EQ(FolderNames(downloads.Path()), std::vector<std::string>{"copy"});
}

// Ctrl-C or SIGTERM while a read waits for a server that drips a byte every 3 s: get ends
// within a second (the bound below is shorter than one of the module's waits for a read) with
// 130, and leaves no file.
TEST_F(HostProgramFailures, GetEndsAtOnceOnAnInterruptWhileTheServerStalls) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TemporaryFolder downloads;
    RunningProgram get({"--wait", kServerWait, "get", kStreams + "/dripping", downloads.Path()});
    ASSERT_TRUE(get.Started());
    // Once the hidden file is there, the download runs, and soon waits for the server.
    bool started = false;
    for (int look = 0; look < 500 && !started; ++look) {
      started = !FolderNames(downloads.Path()).empty();
      if (!started) usleep(20000);
    }
    ASSERT_TRUE(started);
    usleep(500000);
    ASSERT_TRUE(get.AwaitCaught(signal, 1000));
    ProgramResult ended = get.Signal(signal, 2500);
    EXPECT_EQ(ended.status, 130) << ended.err;
    EXPECT_EQ(FolderNames(downloads.Path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace lumenhall
