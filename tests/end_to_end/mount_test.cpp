// `lumenhall mount`: the volume as a read-only file system, read by the programs people use
// on it (ls, cp, cmp) and by reads at any offset, against minidlna and the scripted server of
// the shared test network, and a file past 4 GiB from gerbera. Skipped where nothing can be
// mounted (no /dev/fuse, no fusermount3).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/end_to_end/media_files.h"
#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/scripted_media_server.h"
#include "tests/end_to_end/shared_network.h"

namespace lumenhall {
namespace {

constexpr long kFuseMagic = 0x65735546;
// Bounds on waiting for what happens elsewhere: discovery, indexing, a departure.
constexpr int kMountMs = 20000;
constexpr int kServerMs = 60000;

std::string FuseMissing() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse: nothing can be mounted";
  if (std::system("command -v fusermount3 >/dev/null 2>&1") != 0) {
    return "fusermount3 is not installed";
  }
  return "";
}

bool IsMounted(const std::string& path) {
  struct statfs status;
  return statfs(path.c_str(), &status) == 0 && status.f_type == kFuseMagic;
}

// True while the system's mount table still has a mount on `path`, also a dead one whose
// program ended without unmounting it (statfs then fails with ENOTCONN).
bool InMountTable(const std::string& path) {
  std::string table = ReadFile("/proc/self/mounts");
  return table.find(" " + path + " ") != std::string::npos;
}

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Polls condition every 100 ms until it holds or timeoutMs passed.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";  // the paths of these tests hold no "'"
}

// Bytes [offset, offset + length) of the file through pread; errno in *error on failure.
std::string ReadAt(int fd, int64_t offset, size_t length, int* error) {
  std::string bytes(length, '\0');
  size_t done = 0;
  *error = 0;
  while (done < length) {
    ssize_t got = pread(fd, &bytes[done], length - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      *error = errno;
      break;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// The program serving the volume on a folder of its own; unmounted and removed at the end.
class Mount {
 public:
  Mount() : program_({"--wait", kShortWait, "mount", folder_.Path()}) {
    mounted_ = program_.Started() && WaitFor([this] { return IsMounted(Path()); }, kMountMs);
  }
  ~Mount() {
    if (IsMounted(Path())) program_.Interrupt();
    if (InMountTable(Path())) {
      std::system(("fusermount3 -u -z " + Quoted(Path()) + " 2>/dev/null").c_str());
    }
  }
  bool Mounted() const { return mounted_; }
  const std::string& Path() const { return folder_.Path(); }
  RunningProgram& Program() { return program_; }

 private:
  TemporaryFolder folder_;  // first made, last removed: after the unmount
  RunningProgram program_;
  bool mounted_ = false;
};

#define USE_MOUNT(net, mount)                                  \
  USE_SHARED_NETWORK(net);                                     \
  if (std::string missing = FuseMissing(); !missing.empty()) { \
    GTEST_SKIP() << missing;                                   \
  }                                                            \
  Mount mount;                                                 \
  ASSERT_TRUE(mount.Mounted()) << "the volume was not mounted"

const char kAlbum[] = "/Lumenhall minidlna/Browse Folders/Music/Ünïcødé Älbum";
const char kCafeFile[] = "Music/Ünïcødé Älbum/Café del Mar.mp3";

TEST(HostMount, ShowsFoldersAndItemsAsNamedFilesWithTheirSizes) {
  USE_MOUNT(net, mount);
  const std::string album = mount.Path() + kAlbum;
  // The server indexes in the background: the last of its tracks shows last.
  ASSERT_TRUE(WaitFor(
      [&] {
        return Exists(mount.Path() + "/Lumenhall minidlna/Browse Folders/Odd/AC%2FDC 100%.mp3");
      },
      kServerMs));
  EXPECT_EQ(FolderNames(album),
            (std::vector<std::string>{"Café del Mar.mp3", "Straße nach Åre.mp3"}));
  EXPECT_EQ(FolderNames(mount.Path() + "/Lumenhall minidlna/Browse Folders/Dup"),
            (std::vector<std::string>{"Twice~1.mp3", "Twice~2.mp3"}));
  struct stat status;
  ASSERT_EQ(stat((album + "/Café del Mar.mp3").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_size,
            static_cast<off_t>(ReadFile(net.media.Path() + "/" + kCafeFile).size()));
  EXPECT_GT(status.st_mtime, 0);
  ASSERT_EQ(stat(album.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));

  // ls -R walks the whole server.
  TemporaryFolder out;
  std::string command = "ls -R " + Quoted(mount.Path() + "/Lumenhall minidlna") + " > " +
                        Quoted(out.Path() + "/ls.txt");
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string shown = ReadFile(out.Path() + "/ls.txt");
  for (const char* name : {"Café del Mar.mp3", "Straße nach Åre.mp3", "さくら.mp3",
                           "AC%2FDC 100%.mp3", "Browse Folders:"}) {
    EXPECT_NE(shown.find(name), std::string::npos) << name << " not in\n" << shown;
  }
}

TEST(HostMount, CopiesAndReadsAtAnyOffsetGiveTheOriginalBytes) {
  USE_MOUNT(net, mount);
  const std::string file = mount.Path() + kAlbum + "/Café del Mar.mp3";
  ASSERT_TRUE(WaitFor([&] { return Exists(file); }, kServerMs));
  const std::string original = ReadFile(net.media.Path() + "/" + kCafeFile);
  const int64_t size = static_cast<int64_t>(original.size());
  ASSERT_GT(size, 100000);

  TemporaryFolder out;
  std::string copy = out.Path() + "/copy.mp3";
  ASSERT_EQ(std::system(("cp " + Quoted(file) + " " + Quoted(copy)).c_str()), 0);
  EXPECT_EQ(std::system(
                ("cmp " + Quoted(net.media.Path() + "/" + kCafeFile) + " " + Quoted(copy)).c_str()),
            0);

  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << strerror(errno);
  struct Case {
    int64_t offset;
    size_t length;
  };
  // Backwards, forwards, across block edges, at the end and past it.
  const Case cases[] = {{size - 1, 1},     {0, 1},      {70000, 4096},  {417, 100},
                        {size - 10, 100},  {65535, 2},  {4095, 131072}, {size, 10},
                        {size + 1000, 10}, {100000, 1}, {1, 65536},     {size / 2, 3}};
  for (const Case& c : cases) {
    int error = 0;
    std::string got = ReadAt(fd, c.offset, c.length, &error);
    EXPECT_EQ(error, 0) << "at " << c.offset;
    std::string want =
        c.offset < size ? original.substr(static_cast<size_t>(c.offset), c.length) : "";
    EXPECT_EQ(got, want) << "at " << c.offset << ", " << c.length << " bytes";
  }
  close(fd);

  // Nothing on the volume can be changed.
  EXPECT_EQ(open(file.c_str(), O_WRONLY), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(mkdir((mount.Path() + kAlbum + "/new").c_str(), 0755), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(unlink(file.c_str()), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(open((mount.Path() + kAlbum + "/made.mp3").c_str(), O_CREAT | O_WRONLY, 0644), -1);
  EXPECT_EQ(errno, EROFS);
}

// The scripted server's items have URLs without an extension: theirs comes from the MIME
// type. Content that fails, ends short or cannot be had is EIO for the reader.
TEST(HostMount, ScriptedItemsTakeTheMimeTypesExtensionAndFailedContentIsEio) {
  USE_MOUNT(net, mount);
  const std::string streams = mount.Path() + "/Lumenhall scripted/streams";
  ASSERT_TRUE(WaitFor([&] { return Exists(streams + "/whole.mp3"); }, kServerMs));
  ProgramResult whole =
      RunWithServer("Lumenhall scripted", {"cat", "/Lumenhall scripted/streams/whole"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(ReadFile(streams + "/whole.mp3"), whole.out);
  struct stat status;
  ASSERT_EQ(stat((streams + "/whole.mp3").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, static_cast<off_t>(whole.out.size()));

  for (const char* name : {"unavailable.mp3", "short.mp3", "refused.mp3"}) {
    int fd = open((streams + "/" + name).c_str(), O_RDONLY);
    int error = errno;
    if (fd >= 0) {
      ReadAt(fd, 0, static_cast<size_t>(status.st_size), &error);
      close(fd);
    }
    EXPECT_EQ(error, EIO) << name;
  }
}

TEST(HostMount, AServerThatLeavesTurnsReadsIntoEioAndLeavesTheListing) {
  USE_MOUNT(net, mount);
  TemporaryFolder media;
  // Larger than every cache on the way, so that its tail must come from the server.
  const std::string original = Mp3File("Departing", "Gone", 40000, 77);
  ASSERT_TRUE(media.Write("Departing.mp3", original));
  ServerOptions options;
  options.friendlyName = "Lumenhall leaving";
  options.port = 8205;
  options.notifyInterval = 1;
  pid_t server = net.network.StartServer("minidlna", media.Path(), options);
  ASSERT_GT(server, 0);
  const std::string root = mount.Path() + "/Lumenhall leaving";
  const std::string file = root + "/Browse Folders/Departing.mp3";
  bool shown = WaitFor([&] { return Exists(file); }, kServerMs);
  int fd = shown ? open(file.c_str(), O_RDONLY) : -1;
  int error = 0;
  std::string head = fd >= 0 ? ReadAt(fd, 0, 4096, &error) : "";
  ASSERT_TRUE(net.network.StopServer(server, false));
  ASSERT_TRUE(shown);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_EQ(head, original.substr(0, 4096));

  ReadAt(fd, static_cast<int64_t>(original.size()) - 4096, 4096, &error);
  EXPECT_EQ(error, EIO);
  close(fd);
  EXPECT_TRUE(WaitFor([&] { return !Exists(root); }, kServerMs)) << "the server stayed listed";
  std::vector<std::string> servers = FolderNames(mount.Path());
  EXPECT_EQ(std::count(servers.begin(), servers.end(), "Lumenhall leaving"), 0);
  EXPECT_EQ(std::count(servers.begin(), servers.end(), "Lumenhall minidlna"), 1);
}

// An item past 4 GiB: its size is whole in stat, and its tail, beyond any 32-bit offset, reads
// as the server has it. Sparse on the server's disk, with a pattern at its end.
TEST(HostMount, AFileLargerThan4GiBShowsItsSizeAndReadsItsTail) {
  USE_SHARED_NETWORK(net);
  if (std::string missing = FuseMissing(); !missing.empty()) GTEST_SKIP() << missing;
  if (!TestNetwork::ServerInstalled("gerbera")) GTEST_SKIP() << "gerbera is not installed";
  constexpr int64_t kSize = (int64_t{4} << 30) + (int64_t{1} << 20);
  const std::string tail = Pattern(65536);
  TemporaryFolder media;
  // Not an audio file's name: gerbera would scan all of it for audio frames.
  const std::string large = media.Path() + "/large.bin";
  int written = open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(written, 0) << strerror(errno);
  ASSERT_EQ(ftruncate(written, static_cast<off_t>(kSize)), 0) << strerror(errno);
  ASSERT_EQ(pwrite(written, tail.data(), tail.size(), static_cast<off_t>(kSize) - tail.size()),
            static_cast<ssize_t>(tail.size()));
  close(written);
  ServerOptions options;
  options.friendlyName = "Lumenhall large";
  // gerbera listens at 49152 or above, among the ephemeral ports that the namespace's own
  // connections may hold at the moment: a port that is taken is followed by the next.
  pid_t server = -1;
  for (int port = 49160; port < 49168 && server <= 0; ++port) {
    options.port = port;
    server = net.network.StartServer("gerbera", media.Path(), options);
  }
  ASSERT_GT(server, 0);
  // gerbera shows the folder it serves under its own path. Mounted once the item is indexed,
  // so that the mount's first listing of that folder holds it.
  const std::string path = "/Lumenhall large/PC Directory" + media.Path();
  ProgramResult listed = RunUntil(
      {"--wait", kShortWait, "ls", path},
      [](const ProgramResult& r) { return Lines(r.out).size() == 1; }, kRunsForDiscovery * 4);
  EXPECT_EQ(Lines(listed.out).size(), 1u) << listed.err;
  Mount mount;
  ASSERT_TRUE(mount.Mounted()) << "the volume was not mounted";
  const std::string folder = mount.Path() + path;
  bool shown = WaitFor([&] { return FolderNames(folder).size() == 1; }, kServerMs);
  std::string file = shown ? folder + "/" + FolderNames(folder)[0] : "";
  struct stat status;
  int statResult = shown ? stat(file.c_str(), &status) : -1;
  int fd = shown ? open(file.c_str(), O_RDONLY) : -1;
  int error = 0;
  std::string got =
      fd >= 0 ? ReadAt(fd, kSize - static_cast<int64_t>(tail.size()), tail.size(), &error) : "";
  if (fd >= 0) close(fd);
  EXPECT_TRUE(net.network.StopServer(server, true));
  ASSERT_TRUE(shown) << "gerbera's item did not show";
  ASSERT_EQ(statResult, 0) << file;
  EXPECT_EQ(static_cast<int64_t>(status.st_size), kSize);
  ASSERT_GE(fd, 0) << file;
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(got == tail) << got.size() << " bytes read";
}

// The process of the program this test started to serve `folder`: the one whose arguments
// end in it; -1 when there is none.
pid_t ProgramServing(const std::string& folder) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return -1;
  pid_t found = -1;
  while (dirent* process = readdir(processes)) {
    std::string arguments = ReadFile(std::string("/proc/") + process->d_name + "/cmdline");
    std::string end = std::string("mount") + '\0' + folder + '\0';
    if (arguments.size() > end.size() &&
        arguments.compare(arguments.size() - end.size(), end.size(), end) == 0 &&
        arguments.compare(0, std::strlen(LUMENHALL_PROGRAM_PATH), LUMENHALL_PROGRAM_PATH) == 0) {
      found = static_cast<pid_t>(std::atoi(process->d_name));
    }
  }
  closedir(processes);
  return found;
}

// Each way of ending leaves nothing mounted, and the program ends with success.
// A folder the mount has listed, and the same folder under `watch`, follow the server: a file
// added on minidlna shows in `ls` through the mount and makes watch print the folder, and a
// removed one disappears, without a remount. minidlna sends no events on the test network (it
// opens the connection and writes nothing), so the module finds its subscription silent after
// 10 s and polls its update id every 30 s while the folder is observed: the waits are that long.
TEST(HostMount, AListedFolderFollowsAFileAddedAndRemovedOnTheServer) {
  USE_SHARED_NETWORK(net);
  if (std::string missing = FuseMissing(); !missing.empty()) GTEST_SKIP() << missing;
  constexpr int kFollowMs = 90000;  // silent after 10 s, then one poll every 30 s
  constexpr int kSettleMs = 15000;  // the subscription found silent, the first poll read
  TemporaryFolder media;
  ASSERT_TRUE(media.Write("Music/alpha.mp3", SilentMp3()));
  ServerOptions options;
  options.friendlyName = "Lumenhall live";
  options.port = 8204;
  options.notifyInterval = 1;
  options.watchMedia = true;
  pid_t server = net.network.StartServer("minidlna", media.Path(), options);
  ASSERT_GT(server, 0);
  // The shared network's other tests count its servers: this one goes at the end, also when
  // an assertion ends the test early.
  struct Stopped {
    TestNetwork& network;
    pid_t server;
    ~Stopped() { network.StopServer(server, false); }
  } stopped{net.network, server};
  const std::string path = "/Lumenhall live/Browse Folders/Music";
  ProgramResult listed = RunUntil(
      {"--wait", kShortWait, "ls", path},
      [](const ProgramResult& r) { return HasLine(r.out, "alpha"); }, kRunsForDiscovery * 4);
  ASSERT_TRUE(HasLine(listed.out, "alpha")) << listed.err;

  RunningProgram watch({"--wait", "10", "watch", path});
  ASSERT_TRUE(watch.Started());
  Mount mount;
  ASSERT_TRUE(mount.Mounted()) << "the volume was not mounted";
  const std::string folder = mount.Path() + path;
  ASSERT_TRUE(WaitFor([&] { return FolderNames(folder) == std::vector<std::string>{"alpha.mp3"}; },
                      kServerMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));

  ASSERT_TRUE(media.Write("Music/beta.mp3", SilentMp3()));
  const std::vector<std::string> both = {"alpha.mp3", "beta.mp3"};
  EXPECT_TRUE(WaitFor([&] { return FolderNames(folder) == both; }, kFollowMs))
      << "the new file did not show without a remount";
  EXPECT_TRUE(watch.AwaitOutput("changed: " + path + "\n", 1, kFollowMs));

  ASSERT_EQ(unlink((media.Path() + "/Music/alpha.mp3").c_str()), 0);
  EXPECT_TRUE(WaitFor([&] { return FolderNames(folder) == std::vector<std::string>{"beta.mp3"}; },
                      kFollowMs))
      << "the removed file did not disappear";
  ProgramResult watched = watch.Interrupt();
  EXPECT_EQ(watched.status, 130) << watched.err;
}

TEST(HostMount, UnmountsOnCtrlCSigtermAndFusermount) {
  const std::vector<std::string> ways = {"Ctrl-C", "SIGTERM", "fusermount3 -u"};
  for (const std::string& way : ways) {
    USE_MOUNT(net, mount);
    ProgramResult result;
    if (way == "Ctrl-C") {
      result = mount.Program().Interrupt(20000);
    } else if (way == "SIGTERM") {
      pid_t program = ProgramServing(mount.Path());
      ASSERT_GT(program, 0);
      ASSERT_EQ(kill(program, SIGTERM), 0);
      result = mount.Program().Finish(20000);
    } else {
      ASSERT_EQ(std::system(("fusermount3 -u " + Quoted(mount.Path())).c_str()), 0);
      result = mount.Program().Finish(20000);
    }
    // An interrupt ends every command with 130; an unmount from outside is a normal end.
    EXPECT_EQ(result.status, way == "Ctrl-C" || way == "SIGTERM" ? 130 : 0)
        << way << ": " << result.err;
    EXPECT_FALSE(InMountTable(mount.Path())) << way << ": a mount is left behind";
  }
}

// Times and modes: the same on every mount (a remount must not make rsync copy every file
// again), and what a copy keeps lets its owner change and remove it.
TEST(HostMount, TimesStayTheSameAcrossMountsAndCopiesBelongToTheirOwner) {
  USE_SHARED_NETWORK(net);
  if (std::string missing = FuseMissing(); !missing.empty()) GTEST_SKIP() << missing;
  struct Seen {
    struct stat file {};
    struct stat folder {};
  };
  Seen seen[2];
  for (Seen& one : seen) {
    Mount mount;
    ASSERT_TRUE(mount.Mounted()) << "the volume was not mounted";
    const std::string album = mount.Path() + kAlbum;
    ASSERT_TRUE(WaitFor([&] { return Exists(album + "/Café del Mar.mp3"); }, kServerMs));
    ASSERT_EQ(stat((album + "/Café del Mar.mp3").c_str(), &one.file), 0);
    ASSERT_EQ(stat(album.c_str(), &one.folder), 0);
    if (&one == &seen[0]) {
      TemporaryFolder out;
      ASSERT_EQ(
          std::system(("cp -r " + Quoted(album) + " " + Quoted(out.Path() + "/copy")).c_str()), 0);
      struct stat copied;
      ASSERT_EQ(stat((out.Path() + "/copy").c_str(), &copied), 0);
      EXPECT_EQ(copied.st_mode & 0700, 0700u) << "a copied folder its owner cannot change";
      ASSERT_EQ(stat((out.Path() + "/copy/Café del Mar.mp3").c_str(), &copied), 0);
      EXPECT_EQ(copied.st_mode & 0600, 0600u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a clock that moved on
  }
  EXPECT_EQ(seen[0].file.st_mode & 07777, 0644u);
  EXPECT_EQ(seen[0].folder.st_mode & 07777, 0755u);
  EXPECT_EQ(seen[0].file.st_mtime, seen[1].file.st_mtime);
  EXPECT_EQ(seen[0].folder.st_mtime, seen[1].folder.st_mtime);
  EXPECT_EQ(seen[0].file.st_ctime, seen[1].file.st_ctime);
}

TEST(HostMount, RefusesATargetThatIsNoFolder) {
  USE_SHARED_NETWORK(net);
  if (std::string missing = FuseMissing(); !missing.empty()) GTEST_SKIP() << missing;
  TemporaryFolder folder;
  const std::string file = folder.Path() + "/plain";
  ASSERT_TRUE(folder.Write("plain", "text"));
  ProgramResult result = RunProgram({"--wait", kShortWait, "mount", file}, 30000);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("not a folder"), std::string::npos) << result.err;
  EXPECT_FALSE(InMountTable(file));
  if (InMountTable(file)) std::system(("fusermount3 -u -z " + Quoted(file)).c_str());
}

// A scripted server of the test's own on the server side: the folder "mount" holds what its
// cases read.
class MountServer {
 public:
  explicit MountServer(SharedNetwork& net, const std::string& name)
      : server_(ServerNamespacePath(net), net.network.ServerAddress(), name), name_(name) {}
  bool Started() const { return server_.Started(); }
  ScriptedMediaServer& Server() { return server_; }
  const std::string& Name() const { return name_; }

  // Items served as content of that script, in the one folder the server shows, "mount"; the
  // content of the Nth is at ContentUrl("itemN").
  void Serve(const std::vector<std::pair<std::string, ContentScript>>& items,
             const std::string& content, std::vector<ScriptedObject> more = {}) {
    ScriptedFolder folder;
    for (const auto& [title, script] : items) {
      std::string id = "item" + std::to_string(folder.children.size());
      server_.SetContent(id, script, content);
      folder.children.push_back(
          {id, title, false, server_.ContentUrl(id), static_cast<int64_t>(content.size())});
    }
    for (ScriptedObject& object : more) folder.children.push_back(std::move(object));
    server_.SetFolder("0", {BrowseScript::kAnswer, {{"mount", "mount", true, "", -1}}});
    server_.SetFolder("mount", folder);
  }

 private:
  ScriptedMediaServer server_;
  std::string name_;
};

#define USE_MOUNT_SERVER(net, server, name)                    \
  USE_SHARED_NETWORK(net);                                     \
  if (std::string missing = FuseMissing(); !missing.empty()) { \
    GTEST_SKIP() << missing;                                   \
  }                                                            \
  MountServer server(net, name);                               \
  ASSERT_TRUE(server.Started())

// Titles over 255 bytes, one of 5 KiB among them: every name in the folder shows, cut to what
// a file system holds, and each names its item.
TEST(HostMount, LongTitlesAreCutToFileNamesAndTheFolderListsWhole) {
  USE_MOUNT_SERVER(net, server, "Lumenhall long names");
  const std::string content = Pattern(20000);
  std::vector<std::pair<std::string, ContentScript>> items;
  for (int i = 0; i < 34; ++i)
    items.emplace_back("track " + std::to_string(i), ContentScript::kWhole);
  items.emplace_back(std::string(300, 'L') + " end", ContentScript::kWhole);
  items.emplace_back(std::string(5000, 'H') + " end", ContentScript::kWhole);
  server.Serve(items, content);
  Mount mount;
  ASSERT_TRUE(mount.Mounted()) << "the volume was not mounted";
  const std::string folder = mount.Path() + "/" + server.Name() + "/mount";
  ASSERT_TRUE(WaitFor([&] { return Exists(folder); }, kServerMs));
  std::vector<std::string> names = FolderNames(folder);
  EXPECT_EQ(names.size(), 36u);
  int longOnes = 0;
  for (const std::string& name : names) {
    EXPECT_LE(name.size(), 255u) << name;
    if (name.size() > 200) ++longOnes;
    EXPECT_TRUE(ReadFile(folder + "/" + name) == content) << name.substr(0, 40);
  }
  EXPECT_EQ(longOnes, 2);
}

// A server that stalls for longer than the module waits for a silent transfer: the read goes
// on from where it stopped, on a new stream, and the copy is whole. While the copy waits, a
// listing of another folder is answered.
TEST(HostMount, ACopySurvivesAStallAndListingsDoNotWaitForIt) {
  USE_MOUNT_SERVER(net, server, "Lumenhall stalling");
  const std::string content = Pattern(3 << 20);
  std::vector<ScriptedObject> photos;
  for (int i = 0; i < 260; ++i) {
    photos.push_back({"photo " + std::to_string(i), "photo " + std::to_string(i), false,
                      server.Server().ContentUrl("item1"), static_cast<int64_t>(content.size())});
  }
  server.Serve({{"stalling", ContentScript::kStallOnce}, {"whole", ContentScript::kWhole}},
               content);
  server.Server().SetFolder(
      "0", {BrowseScript::kAnswer,
            {{"mount", "mount", true, "", -1}, {"photos", "photos", true, "", -1}}});
  server.Server().SetFolder("photos", {BrowseScript::kAnswer, photos});
  Mount mount;
  ASSERT_TRUE(mount.Mounted()) << "the volume was not mounted";
  const std::string top = mount.Path() + "/" + server.Name();
  ASSERT_TRUE(WaitFor([&] { return Exists(top + "/mount/stalling.mp3"); }, kServerMs));
  TemporaryFolder out;
  std::atomic<bool> copied{false};
  int copyStatus = -1;
  std::thread copy([&] {
    copyStatus = std::system(
        ("cp " + Quoted(top + "/mount/stalling.mp3") + " " + Quoted(out.Path() + "/copy")).c_str());
    copied = true;
  });
  // The copy stands in the stall once half the content came.
  bool stalled = WaitFor(
      [&] {
        struct stat status;
        return stat((out.Path() + "/copy").c_str(), &status) == 0 &&
               status.st_size >= static_cast<off_t>(content.size() / 4);
      },
      kServerMs);
  ProgramResult listed;
  std::string shown;
  if (stalled) {
    ASSERT_EQ(
        std::system(
            ("ls -l " + Quoted(top + "/photos") + " > " + Quoted(out.Path() + "/ls")).c_str()),
        0);
    shown = ReadFile(out.Path() + "/ls");
  }
  bool listedDuringTheStall = !copied.load();
  copy.join();
  ASSERT_TRUE(stalled) << "the copy did not start";
  EXPECT_EQ(Lines(shown).size(), 261u) << shown;  // "total" and 260 photos
  EXPECT_TRUE(listedDuringTheStall) << "the listing waited for the copy";
  EXPECT_EQ(copyStatus, 0);
  EXPECT_TRUE(ReadFile(out.Path() + "/copy") == content) << "the copy differs";
}

// A server that sends one byte every 3 s: a read of it answers EIO within its deadline, a
// reader that gets Ctrl-C ends at once, other requests are answered meanwhile, and the mount
// ends on SIGTERM and leaves nothing mounted, though a thread still waits for the server.
TEST(HostMount, ADrippingServerFreezesNoReaderAndNoUnmount) {
  USE_MOUNT_SERVER(net, server, "Lumenhall dripping");
  const std::string content = Pattern(1 << 20);
  server.Serve({{"drip", ContentScript::kDrip},
                {"drip too", ContentScript::kDrip},
                {"whole", ContentScript::kWhole}},
               content);
  Mount mount;
  ASSERT_TRUE(mount.Mounted()) << "the volume was not mounted";
  const std::string folder = mount.Path() + "/" + server.Name() + "/mount";
  ASSERT_TRUE(WaitFor([&] { return Exists(folder + "/drip.mp3"); }, kServerMs));
  // One read that waits for the drip until its deadline.
  int dripError = 0;
  std::atomic<bool> dripDone{false};
  std::thread drip([&] {
    int fd = open((folder + "/drip.mp3").c_str(), O_RDONLY);
    if (fd < 0) {
      dripError = errno;
    } else {
      char bytes[65536];
      dripError = pread(fd, bytes, sizeof bytes, 0) < 0 ? errno : 0;
      close(fd);
    }
    dripDone = true;
  });
  // A reader of its own that gets Ctrl-C while it waits, as cat would; of another item, so
  // that it waits for an answer of the mount and not for a page the other read fills.
  pid_t reader = fork();
  if (reader == 0) {
    signal(SIGINT, SIG_DFL);
    int fd = open((folder + "/drip too.mp3").c_str(), O_RDONLY);
    char bytes[65536];
    _exit(fd >= 0 && read(fd, bytes, sizeof bytes) >= 0 ? 0 : 3);
  }
  ASSERT_GT(reader, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(reader, SIGINT);
  // Ended by the interrupt, well before the read's own deadline (20 s) would end it.
  bool readerEnded = WaitFor([&] { return waitpid(reader, nullptr, WNOHANG) == reader; }, 10000);
  if (!readerEnded) {
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
  }
  EXPECT_TRUE(readerEnded) << "Ctrl-C did not end a reader";
  // Meanwhile the rest of the mount answers.
  EXPECT_TRUE(ReadFile(folder + "/whole.mp3") == content) << "the other file did not read";
  EXPECT_EQ(FolderNames(folder).size(), 3u);
  EXPECT_FALSE(dripDone.load()) << "the read ended before the drip could have";
  pid_t program = ProgramServing(mount.Path());
  // Well past the read's deadline; a mount that never answers is ended, so that the read
  // comes back.
  if (!WaitFor([&] { return dripDone.load(); }, 60000)) {
    ADD_FAILURE() << "the read of the drip did not end";
    if (program > 0) kill(program, SIGKILL);
  }
  drip.join();
  EXPECT_EQ(dripError, EIO);
  // A thread of the mount still waits inside the module for the drip: SIGTERM ends it anyway.
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(program, SIGTERM), 0);
  ProgramResult result = mount.Program().Finish(30000);
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_FALSE(InMountTable(mount.Path())) << "a mount is left behind";
}

}  // namespace
}  // namespace lumenhall
