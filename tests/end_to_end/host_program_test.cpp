// The host program as a person uses it: the real `lumenhall`, loading the module built beside
// it, in the client namespace of a private test network with minidlna or gerbera serving a
// media folder of tracks with non-ASCII names, equal titles and names that need escaping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/end_to_end/media_files.h"
#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/shared_network.h"

namespace lumenhall {
namespace {

// Upper bound handed to RunUntil where a test waits for a server's index or for both twins to be
// listed. Every look is a whole run of the program.
constexpr int kLooksForIndexing = 30;

// Condition for RunUntil that looks at the exit status alone; waits that depend on what was
// printed pass their own lambda instead.
bool Succeeded(const ProgramResult& result) {
  return result.status == 0;
}

// One row drives both sides of a test: StartMediaServers writes the file from it, and the tests
// derive the expected path, name and bytes from the same row.
struct Track {
  const char* file;
  const char* title;
  const char* artist;
  int frames;
  // Held in written form, ready to be used as a path component: the title "AC/DC 100%" becomes
  // "AC%2FDC 100%", because a bare slash would split the path, while the last "%" stays since no
  // two hex digits follow it.
  const char* minidlnaName;  // minidlna names items by their tag's title
  const char* gerberaName;   // gerbera's folder view by their file name
};

// Positions matter. Rows 0 and 1 share a folder and stand in listing order, rows 3 and 4 are the
// pair with equal titles, and row 5, written last, is the one SetUp waits for. Add or move rows
// only together with the tests that index this table.
const Track kTracks[] = {
    {"Music/Ünïcødé Älbum/Café del Mar.mp3", "Café del Mar", "Jürgen Ø", 300, "Café del Mar",
     "Café del Mar.mp3"},
    {"Music/Ünïcødé Älbum/Straße nach Åre.mp3", "Straße nach Åre", "Jürgen Ø", 20,
     "Straße nach Åre", "Straße nach Åre.mp3"},
    {"Music/日本の歌/さくら.mp3", "さくら", "作者不詳", 10, "さくら", "さくら.mp3"},
    {"Dup/a.mp3", "Twice", "First", 5, "Twice", "a.mp3"},
    {"Dup/b.mp3", "Twice", "Second", 7, "Twice", "b.mp3"},
    {"Odd/100% odd.mp3", "AC/DC 100%", "Third", 3, "AC%2FDC 100%", "100% odd.mp3"},
};
const Track& kCafe = kTracks[0];
const Track& kOdd = kTracks[5];

struct Kind {
  const char* server;
  const char* friendlyName;
  int port;
};

// Two minidlna servers get this name, so the program lists them with "~1" and "~2" and neither
// under the plain name.
const char kTwinName[] = "Lumenhall twins";

// StartMediaServers picks these rows by index, so a further kind needs its own line in the server
// table there, or its tests would wait for a server that was not started.
const Kind kKinds[] = {
    {"minidlna", "Lumenhall minidlna", 8200},
    {"gerbera", "Lumenhall gerbera", 49152},
};

// Wrong usage is told apart from failure before the module is even loaded. Run on the test
// network all the same: a command line that turned out valid would search for servers.
TEST(HostProgramUsage, WrongUsageExitsWithTwoAndHelpWithZero) {
  USE_SHARED_NETWORK(net);
  // The rows cover a missing command, unknown words and options, too many or too few paths, values
  // that are absent or out of range, and options given to a command that does not take them. A
  // path that merely does not exist ends with 1, so status 2 shows that the command line itself
  // was refused.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"frobnicate"},
      {"ls", "-x"},
      {"ls", "/a", "/b"},
      {"info"},
      {"cat", "/a", "--offset", "ten"},
      {"cat", "/a", "--length"},
      {"tree", "--depth", "-1"},
      {"--wait", "-1", "ls"},
      {"get"},
      {"watch", "--depth", "1"},
      {"ls", "--depth", "2"},
      {"--timeout", "0.5", "ls"},
      {"--timeout", "soon", "ls"},
      {"--verbose=yes", "ls"},
      {"help", "frobnicate"},
  };
  for (const auto& arguments : wrong) {
    std::string shown;
    for (const std::string& argument : arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    ProgramResult result = RunProgram(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("Try 'lumenhall --help'"), std::string::npos) << result.err;
    // The hint belongs to standard error alone; a pipe reading the program's output must not
    // receive it as data.
    EXPECT_EQ(result.out, "");
  }
  // After ls, -h asks for readable sizes (HostHomeNetworkTest.VersionAndReadableSizes).
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"ls", "--help"}, {"help"}, {"--wait", "1", "help"}}) {
    ProgramResult help = RunProgram(arguments);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: lumenhall"), std::string::npos);
    // The help has to explain both notations a user may need to type in a path: the escape for a
    // slash inside a name and the number added to equal names.
    EXPECT_NE(help.out.find("%2F"), std::string::npos);
    EXPECT_NE(help.out.find("NAME~1"), std::string::npos);
    for (const char* option :
         {"--timeout SECONDS", "--verbose", "LUMENHALL_TRACE", "help [COMMAND]"}) {
      EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
  }
  // help COMMAND: only that command's part.
  ProgramResult get = RunProgram({"help", "get"});
  EXPECT_EQ(get.status, 0);
  EXPECT_NE(get.out.find("  get [--no-clobber | --continue] PATH [DEST]"), std::string::npos);
  EXPECT_EQ(get.out.find("  ls [-l]"), std::string::npos) << get.out;
}

TEST(HostProgramUsage, AModuleThatCannotBeLoadedIsAFailure) {
  USE_SHARED_NETWORK(net);
  // Two different failures: the first path does not exist, while the second opens but holds no
  // library. The command line is valid in both, hence status 1 and not 2.
  for (const char* module : {"/nonexistent/liblumenhall.so", "/dev/null"}) {
    ProgramResult result = RunProgram({"--module", module, "ls", "/"});
    EXPECT_EQ(result.status, 1) << module;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // reason that follows the module's path is left open, as its wording comes from the system.
    EXPECT_EQ(result.err.rfind(std::string("lumenhall: ") + module + ": ", 0), 0u) << result.err;
  }
}

}  // namespace

// Returns an empty string on success and otherwise a message saying what failed. All files are
// written before the first server starts, so each server finds the complete folder when it first
// scans it. It has external linkage, which is why it stands between the two unnamed namespaces.
std::string StartMediaServers(SharedNetwork& net) {
  if (net.media.Path().empty()) return "no media folder";
  // A track's seed follows from its row, 1 for the first and 6 for the last, so inserting a row
  // changes the seeds of those after it.
  uint32_t seed = 1;
  for (const Track& track : kTracks) {
    if (!net.media.Write(track.file, Mp3File(track.title, track.artist, track.frames, seed++))) {
      return std::string("cannot write ") + track.file;
    }
  }
  // Kept in a folder of its own, so the exact listings expected of Music, Dup and Odd do not
  // contain it.
  if (!net.media.Write("Fotos/Sonnenuntergang.jpg", JpegFile())) return "cannot write the photo";
  struct Server {
    const char* kind;
    const char* friendlyName;
    int port;
  };
  // All four serve the same folder and differ in port. Port 8203 must stay free here, because the
  // watch test starts its own server on it.
  const Server servers[] = {
      {kKinds[0].server, kKinds[0].friendlyName, kKinds[0].port},
      {kKinds[1].server, kKinds[1].friendlyName, kKinds[1].port},
      {"minidlna", kTwinName, 8201},
      {"minidlna", kTwinName, 8202},
  };
  for (const Server& server : servers) {
    ServerOptions options;
    options.friendlyName = server.friendlyName;
    options.port = server.port;
    options.notifyInterval = 1;
    if (net.network.StartServer(server.kind, net.media.Path(), options) <= 0) {
      return std::string(server.kind) + " did not start";
    }
  }
  return "";
}

namespace {

// One kind of server of the shared network.
class HostProgramTest : public ::testing::TestWithParam<Kind> {
 protected:
  // Runs before every test of the suite, but waits only once for each kind of server: net.indexed
  // remembers those already seen, and the check on it comes first, so later tests skip the search.
  void SetUp() override {
    USE_SHARED_NETWORK(net);
    net_ = &net;
    // The servers index in the background: look until the last track shows (bounded).
    bool indexed = net.indexed.count(GetParam().server) != 0 ||
                   RunUntil({"--wait", kShortWait, "info", PathOf(kOdd)}, Succeeded,
                            kLooksForIndexing)
                           .status == 0;
    ASSERT_TRUE(indexed) << "the server did not show " << PathOf(kOdd);
    // Reached only on success, since a failed ASSERT_TRUE returns from SetUp and keeps the test
    // body from running. The next test then looks for the server again.
    net.indexed.insert(GetParam().server);
  }

  bool IsMinidlna() const { return std::string(GetParam().server) == "minidlna"; }

  // The folder under which the server shows the media folder as it is on disk.
  std::string MediaFolder() const {
    std::string server = std::string("/") + GetParam().friendlyName;
    // minidlna's folder view starts at the media folder, while gerbera's repeats the whole path on
    // disk. That path begins with a slash, so none is added: a folder /tmp/m would give
    // "/Lumenhall gerbera/PC Directory/tmp/m".
    return IsMinidlna() ? server + "/Browse Folders"
                        : server + "/PC Directory" + net_->media.Path();
  }
  // Cuts the file at its last slash, so "Dup/a.mp3" gives the media folder plus "/Dup". Every row
  // of kTracks needs a folder; without a slash the whole file name would be taken for one.
  std::string FolderOf(const Track& track) const {
    std::string file = track.file;
    return MediaFolder() + "/" + file.substr(0, file.rfind('/'));
  }
  std::string NameOf(const Track& track) const {
    return IsMinidlna() ? track.minidlnaName : track.gerberaName;
  }
  std::string PathOf(const Track& track) const { return FolderOf(track) + "/" + NameOf(track); }
  std::string ContentOf(const Track& track) const {
    return ReadFile(net_->media.Path() + "/" + track.file);
  }

  // Runs a command with a short discovery time; again while the server itself is missing.
  ProgramResult Run(std::vector<std::string> arguments) {
    return RunWithServer(GetParam().friendlyName, std::move(arguments));
  }

  // Not owned, and null until SetUp has run, so the path and content helpers must not be used from
  // a constructor.
  SharedNetwork* net_ = nullptr;
};

TEST_P(HostProgramTest, ListsFoldersAndItemsWithUtf8NamesSorted) {
  // Discovery may miss a server in one short run: look again (bounded).
  const std::string serverLine = std::string(GetParam().friendlyName) + "/";
  ProgramResult root = RunUntil(
      {"--wait", kShortWait, "ls", "/"},
      [&](const ProgramResult& result) { return HasLine(result.out, serverLine); },
      kRunsForDiscovery);
  EXPECT_EQ(root.status, 0) << root.err;
  // The other servers of the network may be listed too, so only this one line is required, not the
  // whole output.
  EXPECT_TRUE(HasLine(root.out, serverLine)) << root.out;

  ProgramResult music = Run({"ls", MediaFolder() + "/Music"});
  EXPECT_EQ(music.status, 0) << music.err;
  // The comparison is exact, so it fixes the order as well as the names: "Ü" sorts before "日", and
  // folders carry a trailing slash.
  EXPECT_EQ(Lines(music.out), (std::vector<std::string>{"Ünïcødé Älbum/", "日本の歌/"}));

  ProgramResult album = Run({"ls", "-l", FolderOf(kCafe)});
  EXPECT_EQ(album.status, 0) << album.err;
  std::vector<std::string> lines = Lines(album.out);
  // Fatal, because the lines below index both entries. In each line the size in bytes is the first
  // tab-separated field and the name the last, which is why the checks cut at the first and the
  // last tab.
  ASSERT_EQ(lines.size(), 2u) << album.out;
  EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), std::to_string(ContentOf(kCafe).size()));
  EXPECT_NE(lines[0].find("\taudio/mpeg\tobject.item"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), NameOf(kCafe));
  EXPECT_EQ(lines[1].substr(lines[1].rfind('\t') + 1), NameOf(kTracks[1]));

  // ls of an item shows the item itself.
  ProgramResult item = Run({"ls", PathOf(kCafe)});
  EXPECT_EQ(item.out, NameOf(kCafe) + "\n");
}

TEST_P(HostProgramTest, TreeShowsNestedEntriesToTheDepthAsked) {
  ProgramResult full = Run({"tree", MediaFolder() + "/Music"});
  EXPECT_EQ(full.status, 0) << full.err;
  // The first line repeats the path asked for. Entries below a folder that has a later sibling are
  // indented with a bar, those below the last folder with four spaces.
  EXPECT_EQ(Lines(full.out), (std::vector<std::string>{
                                 MediaFolder() + "/Music/",
                                 "├── Ünïcødé Älbum/",
                                 "│   ├── " + NameOf(kTracks[0]),
                                 "│   └── " + NameOf(kTracks[1]),
                                 "└── 日本の歌/",
                                 "    └── " + NameOf(kTracks[2]),
                             }));
  ProgramResult shallow = Run({"tree", MediaFolder() + "/Music", "--depth", "1"});
  EXPECT_EQ(Lines(shallow.out), (std::vector<std::string>{MediaFolder() + "/Music/",
                                                          "├── Ünïcødé Älbum/", "└── 日本の歌/"}));
}

TEST_P(HostProgramTest, InfoGivesThePropertiesInIdentifierOrder) {
  ProgramResult info = Run({"info", PathOf(kCafe)});
  EXPECT_EQ(info.status, 0) << info.err;
  std::vector<std::string> lines = Lines(info.out);
  std::vector<std::string> keys;
  for (const std::string& line : lines) keys.push_back(line.substr(0, line.find(": ")));
  EXPECT_EQ(keys, (std::vector<std::string>{"url", "mime", "title", "creator", "size", "class"}))
      << info.out;
  // A failed EXPECT_EQ does not stop the test, so this keeps the checks below from indexing past
  // the end.
  if (lines.size() != 6) return;
  EXPECT_EQ(lines[0].rfind("url: http://" + net_->network.ServerAddress() + ":" +
                               std::to_string(GetParam().port) + "/",
                           0),
            0u);
  EXPECT_EQ(lines[1], "mime: audio/mpeg");
  EXPECT_EQ(lines[2], "title: " + NameOf(kCafe));
  // Both servers must give a creator line, as the list of keys above demands, but its text is
  // compared for minidlna only.
  if (IsMinidlna()) {
    EXPECT_EQ(lines[3], "creator: Jürgen Ø");
  }
  EXPECT_EQ(lines[4], "size: " + std::to_string(ContentOf(kCafe).size()));
  EXPECT_EQ(lines[5].rfind("class: object.item", 0), 0u);
}

TEST_P(HostProgramTest, CatWritesTheBytesFromAnyOffset) {
  const std::string content = ContentOf(kCafe);
  const int64_t size = static_cast<int64_t>(content.size());
  struct Range {
    int64_t offset, length;  // length -1: no --length
  };
  // Besides the plain ranges these try the edges: size - 10 with length 1000 must give just the
  // last 10 bytes, and an offset at or beyond the end gives no bytes and still status 0.
  const Range ranges[] = {
      {0, -1},           {0, 10},    {5000, 70000}, {size - 100, -1},
      {size - 10, 1000}, {size, -1}, {size + 7, 5},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE("offset " + std::to_string(range.offset) + " length " +
                 std::to_string(range.length));
    std::vector<std::string> arguments = {"cat", PathOf(kCafe), "--offset",
                                          std::to_string(range.offset)};
    if (range.length >= 0)
      arguments.insert(arguments.end(), {"--length", std::to_string(range.length)});
    ProgramResult cat = Run(arguments);
    EXPECT_EQ(cat.status, 0) << cat.err;
    // The offset is checked first because substr throws when it lies beyond the end, as size + 7
    // does. A negative length means the rest of the file.
    std::string expected =
        range.offset >= size
            ? ""
            : content.substr(range.offset, range.length < 0 ? std::string::npos : range.length);
    EXPECT_EQ(cat.out.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a failure does not print the binary content; the sizes
    // checked just before give the readable hint.
    EXPECT_TRUE(cat.out == expected);
  }
}

TEST_P(HostProgramTest, GetMakesByteIdenticalCopies) {
  TemporaryFolder downloads;
  // Into a folder: the file takes the entry's name.
  ProgramResult intoFolder = Run({"get", PathOf(kCafe), downloads.Path()});
  EXPECT_EQ(intoFolder.status, 0) << intoFolder.err;
  // minidlna names the track by its title, so the file gets the extension of its URL.
  std::string fileName = NameOf(kCafe) + (IsMinidlna() ? ".mp3" : "");
  EXPECT_TRUE(ReadFile(downloads.Path() + "/" + fileName) == ContentOf(kCafe)) << fileName;
  // To a file name, replacing what was there.
  std::string target = downloads.Path() + "/copy.mp3";
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the program runs.
  std::ofstream(target) << "old";
  ProgramResult toFile = Run({"get", PathOf(kTracks[2]), target});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_TRUE(ReadFile(target) == ContentOf(kTracks[2]));
  // Not a terminal: no progress bar; and no partial file is left behind.
  EXPECT_EQ(toFile.err, "");
  // The two are the file named after the entry and copy.mp3; anything left over from a transfer
  // would be a third.
  EXPECT_EQ(FolderNames(downloads.Path()).size(), 2u);
}

TEST_P(HostProgramTest, NamesNeedingEscapesResolveInEitherCase) {
  ProgramResult folder = Run({"ls", FolderOf(kOdd)});
  EXPECT_EQ(folder.out, NameOf(kOdd) + "\n");
  std::string lower = NameOf(kOdd);
  for (size_t at = lower.find("%2F"); at != std::string::npos; at = lower.find("%2F", at + 1)) {
    // Turns "AC%2FDC 100%" into "AC%2fDC 100%", changing only the hex digit. The name from gerbera
    // holds no such escape, so there both rounds use the same path.
    lower[at + 2] = 'f';
  }
  for (const std::string& name : {NameOf(kOdd), lower}) {
    ProgramResult cat = Run({"cat", FolderOf(kOdd) + "/" + name});
    EXPECT_EQ(cat.status, 0) << name << ": " << cat.err;
    EXPECT_TRUE(cat.out == ContentOf(kOdd)) << name;
  }
}

TEST_P(HostProgramTest, MissingPathsFailWithOneAndSayWhere) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string server = std::string("/") + GetParam().friendlyName;
  // The message names the component at which the lookup stopped, not the path as typed:
  // "/Nope/deeper" fails at "/Nope", and a path below a track is reported for the track itself.
  const Case cases[] = {
      {{"ls", "/No such server"}, "lumenhall: /No such server: no such entry\n"},
      {{"info", server + "/Nope/deeper"}, "lumenhall: " + server + "/Nope: no such entry\n"},
      {{"tree", PathOf(kCafe) + "/below"}, "lumenhall: " + PathOf(kCafe) + ": not a folder\n"},
      {{"cat", FolderOf(kCafe)}, "lumenhall: " + FolderOf(kCafe) + ": is a folder\n"},
      {{"get", MediaFolder() + "/Music/Missing.mp3"},
       "lumenhall: " + MediaFolder() + "/Music/Missing.mp3: no such entry\n"},
  };
  for (const Case& each : cases) {
    ProgramResult result = Run(each.arguments);
    EXPECT_EQ(result.status, 1) << each.message;
    EXPECT_EQ(result.err, each.message);
    EXPECT_EQ(result.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, HostProgramTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           // GoogleTest puts this after the test's name, so each kind's server
                           // string must be unique and consist of letters, digits and underscores
                           // only.
                           return std::string(info.param.server);
                         });

// minidlna names tracks by their tags, so one folder can hold two entries of one name; and two
// servers can have one friendly name.
TEST(HostProgramNames, EqualNamesGetSuffixesThatStayTheSame) {
  USE_SHARED_NETWORK(net);
  // The path goes through the second twin, and the suffix "~2" exists only in a run that
  // discovered both servers.
  const std::string folder = std::string("/") + kTwinName + "~2/Browse Folders/Dup";
  ProgramResult root = RunUntil(
      {"--wait", kShortWait, "ls", "/"},
      [](const ProgramResult& result) {
        return HasLine(result.out, std::string(kTwinName) + "~2/");
      },
      kLooksForIndexing);
  // Being listed does not mean being indexed, so this waits separately until both tracks show. Its
  // result is dropped, as the loop below checks the listing itself.
  RunUntil({"--wait", kShortWait, "ls", folder},
           [](const ProgramResult& result) { return Lines(result.out).size() == 2; },
           kLooksForIndexing);
  EXPECT_TRUE(HasLine(root.out, std::string(kTwinName) + "~1/")) << root.out;
  EXPECT_TRUE(HasLine(root.out, std::string(kTwinName) + "~2/")) << root.out;
  EXPECT_FALSE(HasLine(root.out, std::string(kTwinName) + "/")) << root.out;

  // Each suffix names the same track run after run (a run that found one twin only, and so
  // no "~2", looks again).
  const std::string secondTwin = std::string(kTwinName) + "~2";
  std::string content[2];
  for (int run = 0; run < 2; ++run) {
    ProgramResult ls = RunWithServer(secondTwin, {"ls", folder});
    EXPECT_EQ(Lines(ls.out), (std::vector<std::string>{"Twice~1", "Twice~2"}));
    for (int n = 0; n < 2; ++n) {
      ProgramResult cat =
          RunWithServer(secondTwin, {"cat", folder + "/Twice~" + std::to_string(n + 1)});
      EXPECT_EQ(cat.status, 0) << cat.err;
      // The first run records what each suffix stands for, so the comparison below means something
      // only in the second run.
      if (run == 0) content[n] = cat.out;
      EXPECT_TRUE(cat.out == content[n]);
    }
  }
  std::string a = ReadFile(net.media.Path() + "/" + kTracks[3].file);
  std::string b = ReadFile(net.media.Path() + "/" + kTracks[4].file);
  // Either order will do: the test requires that the two suffixes name the two different tracks,
  // not which track gets which number.
  EXPECT_TRUE((content[0] == a && content[1] == b) || (content[0] == b && content[1] == a));
}

// watch names each server as servers does: name (NAME~N for servers of one name), UDN and
// address, so that servers of one name are told apart.
TEST(HostProgramWatch, SeesAServerComeAndGo) {
  USE_SHARED_NETWORK(net);
  RunningProgram watch({"watch"});
  ASSERT_TRUE(watch.Started());
  // The servers already there arrive first.
  for (const Kind& kind : kKinds) {
    // The tab closes the name field, so a longer name that merely begins the same does not match.
    EXPECT_TRUE(watch.AwaitOutput("arrived: " + std::string(kind.friendlyName) + "\t", 1, 20000));
  }
  for (const char* twin : {"~1\t", "~2\t"}) {
    EXPECT_TRUE(watch.AwaitOutput("arrived: " + std::string(kTwinName) + twin, 1, 20000));
  }

  ServerOptions options;
  options.friendlyName = "Lumenhall watched";
  options.port = 8203;
  options.notifyInterval = 1;
  // A fixed identifier lets the complete line be built before the server is seen: name, UDN and
  // address, separated by tabs.
  options.uuid = "4a7c3e10-0000-4000-8000-000000008203";
  pid_t server = net.network.StartServer("minidlna", net.media.Path(), options);
  ASSERT_GT(server, 0);
  const std::string watched = "Lumenhall watched\t" + options.uuid + "\thttp://" +
                              net.network.ServerAddress() + ":8203/rootDesc.xml";
  EXPECT_TRUE(watch.AwaitOutput("arrived: " + watched + "\n", 1, 20000));
  ASSERT_TRUE(net.network.StopServer(server, false));
  EXPECT_TRUE(watch.AwaitOutput("left: " + watched + "\n", 1, 20000));
  ProgramResult result = watch.Interrupt();
  EXPECT_EQ(result.status, 130) << result.err;  // Ctrl-C, as in every command
  std::vector<std::string> lines = Lines(result.out);
  // However often the server announces itself while it runs, its arrival may be printed only once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "arrived: " + watched), 1) << result.out;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "arrived: " + std::string(kTwinName) + "\t"), 0);
  // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
  // printed.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "left: " + watched);
}

// info of a server's folder says which server it is, twins told apart.
TEST(HostProgramNames, InfoOfAServerGivesItsNameUdnAndAddress) {
  USE_SHARED_NETWORK(net);
  ProgramResult servers = RunUntil(
      {"--wait", kShortWait, "servers"},
      [](const ProgramResult& r) {
        return r.out.find(std::string(kTwinName) + "~2\t") != std::string::npos;
      },
      kLooksForIndexing);
  for (const std::string& line : Lines(servers.out)) {
    if (line.rfind(kTwinName, 0) != 0) continue;
    std::vector<std::string> fields;
    // Splits at tabs and keeps empty fields. Without a further tab the end of the line serves as
    // one, which moves start past the size and ends the loop: "a\tb" gives "a" from 0 and "b" from
    // 2, then start is 4 and the loop stops.
    for (size_t start = 0, tab; start <= line.size(); start = tab + 1) {
      tab = line.find('\t', start);
      if (tab == std::string::npos) tab = line.size();
      fields.push_back(line.substr(start, tab - start));
    }
    ASSERT_EQ(fields.size(), 3u) << line;
    // The first field already carries its "~N", so it serves unchanged both as the server to wait
    // for and as the path component.
    ProgramResult info = RunWithServer(fields[0], {"info", "/" + fields[0]});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(HasLine(info.out, "name: " + fields[0])) << info.out;
    EXPECT_TRUE(HasLine(info.out, "udn: " + fields[1])) << info.out;
    EXPECT_TRUE(HasLine(info.out, "address: " + fields[2])) << info.out;
  }
}

}  // namespace
}  // namespace lumenhall
