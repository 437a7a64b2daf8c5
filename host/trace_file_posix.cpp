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

// Made with mode 0600, handed to the module by its /proc/self/fd name and unlinked at once,
// so it disappears with the program even when a signal ends it.
int MakePrivateTraceFile(std::string* moduleName, std::string* removeAtEnd,
                         std::string* warning) {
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
  bool aliased = access(alias.c_str(), W_OK) == 0;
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
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat status;
  if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace host
}  // namespace lumenhall
