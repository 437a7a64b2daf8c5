// The module's private trace file on Linux.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/files.h"

namespace lumenhall {
namespace host {

namespace {

// The name by which another open of the file that fd is open on reaches that very file, not
// whatever a path leads to by then; empty without /proc.
std::string OwnName(int fd) {
  std::string alias = "/proc/self/fd/" + std::to_string(fd);
  return access(alias.c_str(), W_OK) == 0 ? alias : "";
}

}  // namespace

// Made with mode 0600, handed to the module by its /proc/self/fd name and unlinked at once,
// so it disappears with the program even when a signal ends it. Without /proc it keeps its
// name until the program removes it at its end.
int MakePrivateTraceFile(std::string* moduleName, std::string* removeAtEnd, std::string* error) {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") +
                        "/lumenhall-trace-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot make a trace file in " + pattern + ": " + strerror(errno);
    return -1;
  }
  *moduleName = OwnName(fd);
  if (moduleName->empty()) {
    *moduleName = name.data();
    *removeAtEnd = name.data();
  } else {
    unlink(name.data());
    removeAtEnd->clear();
  }
  return fd;
}

int OpenNamedTraceFile(const std::string& path, std::string* moduleName, std::string* error) {
  int fd =
      open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = errno == ELOOP ? "is a symbolic link" : strerror(errno);
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    *error = S_ISFIFO(status.st_mode) ? "is a FIFO, not a regular file" : "is not a regular file";
    close(fd);
    return -1;
  }
  // The module opens the file this program checked, even if the path leads elsewhere by then.
  *moduleName = OwnName(fd);
  if (moduleName->empty()) *moduleName = path;
  return fd;
}

}  // namespace host
}  // namespace lumenhall
