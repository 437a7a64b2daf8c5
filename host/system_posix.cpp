// The host program on Linux: dlopen, POSIX files and signals, /proc.
#include "host/system.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <limits.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>

namespace lumenhall {
namespace host {

// The bytes of argv are taken unconverted, the program's name included as the first element.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// Nothing to do: POSIX streams translate no line ends.
void SetUpConsole() {}

void SetEnvironment(const std::string& name, const std::string& value) {
  // The 1 replaces a value that the environment already has.
  setenv(name.c_str(), value.c_str(), 1);
}

const char kModuleFileName[] = "liblumenhall.so";

void* OpenLibrary(const std::string& path, std::string* error) {
  // RTLD_NOW makes an unresolved function fail here, with a reason to report, and not at its first
  // call. RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears the error as it returns it, so it is called once and its result kept.
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "cannot load";
    // The loader's reason starts with the path, which the message names already.
    if (error->rfind(path + ": ", 0) == 0) error->erase(0, path.size() + 2);
  }
  return library;
}

void* LibrarySymbol(void* library, const char* name) {
  return dlsym(library, name);
}

void CloseLibrary(void* library) {
  dlclose(library);
}

std::string OwnExecutablePath(const char* argv0) {
  std::vector<char> buffer(PATH_MAX + 1);
  // readlink writes no terminating zero; the string is built from the length it returns.
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return argv0 != nullptr ? argv0 : "";
  return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a/b" gives "/a"; "/a" gives "/", since cutting at the slash would leave nothing.
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool PathExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The link is replaced, its target left alone. Renaming over anything else would destroy it:
// as root, a download to /dev/null replaced the device with a file.
bool MayReplace(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return true;  // nothing there (or nothing reachable)
  // stat follows the link, so a dangling one, which lstat found above, is refused.
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

int OpenForAppend(const std::string& path, int64_t* length, std::string* error) {
  // Never through a link, never blocking on a FIFO.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                0666);
  struct stat status;
  // Checked on the open descriptor, not the path, so the answer holds for the very file that is
  // written to. Past this block a valid descriptor also means that status is filled in, which the
  // length below relies on. errno is set after close, which may change it.
  if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
    close(fd);
    fd = -1;
    errno = EINVAL;
  }
  if (fd < 0) {
    *error = strerror(errno);
    return -1;
  }
  *length = status.st_size;
  return fd;
}

int CreateUniqueFile(const std::string& folder, std::string* path, std::string* error) {
  std::string pattern =
      folder + (folder.empty() || folder.back() != '/' ? "/" : "") + ".lumenhall-XXXXXX";
  // mkostemp writes the chosen name over the six X, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = strerror(errno);
    return -1;
  }
  *path = name.data();
  // mkostemp makes the file with mode 0600, but a download should get the mode of an ordinary new
  // file: a mask of 022 gives 0644. The mask can only be read by setting it, and it belongs to the
  // whole process, so it is put back at once.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

bool RenameFile(const std::string& from, const std::string& to, bool noReplace, bool* existed,
                std::string* error) {
  *existed = false;
  // RENAME_NOREPLACE lets the kernel check and rename in one step; a separate check beforehand
  // would leave a gap in which another program could create the file.
  int result = noReplace ? renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)
                         : rename(from.c_str(), to.c_str());
  if (result == 0) return true;
  *existed = noReplace && errno == EEXIST;
  *error = strerror(errno);
  return false;
}

void RemoveFile(const std::string& path) {
  unlink(path.c_str());
}

std::string ErrorText(int error) {
  return strerror(error);
}

// Made with mode 0600, handed to the module by its /proc/self/fd name and unlinked at once,
// so it disappears with the program even when a signal ends it.
int MakePrivateTraceFile(std::string* moduleName, std::string* removeAtEnd,
                         std::string* warning) {
  // An empty TMPDIR counts as unset.
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") +
                        "/lumenhall-trace-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *warning = std::string("cannot make a trace file in ") + pattern + ": " + strerror(errno);
    return -1;
  }
  std::string alias = "/proc/self/fd/" + std::to_string(fd);
  // Tests that /proc is there and that the file can be opened for writing through it. The alias
  // leads to the open file itself, so it still works once the name is gone.
  bool aliased = access(alias.c_str(), W_OK) == 0;
  // Before the test's result is looked at, so that the failure path leaves no file behind either.
  unlink(name.data());
  if (!aliased) {
    *warning = "no /proc/self/fd to hand the module a private trace file";
    close(fd);
    return -1;
  }
  *moduleName = alias;
  removeAtEnd->clear();
  return fd;
}

int OpenTraceFileForReading(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, which the check below then
  // turns down. Unlike in OpenForAppend, a link is followed.
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat status;
  if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

int64_t FileLength(int fd) {
  struct stat status;
  // A negative descriptor is accepted and counts as length 0.
  if (fd < 0 || fstat(fd, &status) != 0) return 0;
  return status.st_size;
}

int64_t ReadAt(int fd, char* buffer, size_t size, int64_t offset) {
  while (true) {
    // pread leaves the descriptor's own position alone, so each call depends on its offset only.
    // It may return fewer bytes than asked for, and 0 at the end of the file; only an interrupted
    // call is repeated.
    ssize_t got = pread(fd, buffer, size, offset);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

int TerminalColumns(std::FILE* stream) {
  winsize size = {};
  // A terminal whose size was never set reports 0 columns, the same answer as a failed call.
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0) return size.ws_col;
  return 0;
}

namespace {

// Holds one callback for the process; a later WatchTerminalSize replaces it. It is needed because
// a signal handler takes the signal's number, which the callback does not.
void (*resizeHandler)() = nullptr;

void OnWindowChange(int) {
  if (resizeHandler != nullptr) resizeHandler();
}

}  // namespace

void WatchTerminalSize(void (*onResize)()) {
  // Stored before the handler is installed, so that the first signal already finds it.
  resizeHandler = onResize;
  struct sigaction action = {};
  action.sa_handler = OnWindowChange;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a resize interrupts no read or write
  sigaction(SIGWINCH, &action, nullptr);
}

std::vector<std::string> SearchedInterfaceNames() {
  std::vector<std::string> names;
  ifaddrs* addresses = nullptr;
  if (getifaddrs(&addresses) != 0) return names;
  std::set<std::string> seen;
  for (ifaddrs* at = addresses; at != nullptr; at = at->ifa_next) {
    // The list has one entry per address, not per interface, and an entry may have no address at
    // all.
    if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET) continue;
    if ((at->ifa_flags & IFF_UP) == 0 || (at->ifa_flags & IFF_LOOPBACK) != 0) continue;
    // An interface with two IPv4 addresses comes up twice but is named once; the vector keeps the
    // system's order, which the set would lose.
    if (seen.insert(at->ifa_name).second) names.push_back(at->ifa_name);
  }
  freeifaddrs(addresses);
  return names;
}

bool ProgramOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  // The <= lets an empty last field count: in "/bin:" the second round starts at 5, the string's
  // size, and searches the current folder, as an empty field of PATH means. The round after that
  // starts at 6 and ends the loop.
  while (start <= folders.size()) {
    size_t colon = folders.find(':', start);
    if (colon == std::string::npos) colon = folders.size();
    std::string folder = folders.substr(start, colon - start);
    if (folder.empty()) folder = ".";
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = colon + 1;
  }
  return false;
}

ProgramEnd RunProgramWith(const std::string& program, const std::string& argument) {
  ProgramEnd end;
  pid_t child = fork();
  if (child < 0) {
    end.error = strerror(errno);
    return end;
  }
  if (child == 0) {
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                         nullptr};
    // Returns only when the program could not be started; otherwise the child runs it from here
    // on.
    execvp(arguments[0], arguments);
    std::fprintf(stderr, "lumenhall: %s: cannot start: %s\n", program.c_str(), strerror(errno));
    // Not exit, which would run the parent's exit handlers in the child and write out its copy of
    // unflushed output a second time. The status 127 with an empty error tells the caller that the
    // message is already printed.
    _exit(127);
  }
  int status = 0;
  // A signal handled during the wait must not end it early, or status would be read before the
  // child has ended.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal has no exit status, so exitStatus then stays -1.
  if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  end.interrupted = end.signal == SIGINT;
  return end;
}

}  // namespace host
}  // namespace lumenhall
