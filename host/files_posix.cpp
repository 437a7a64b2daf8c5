// Files on Linux: POSIX calls, never through a link where a file is made or opened.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "host/files.h"

namespace lumenhall {
namespace host {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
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
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

int OpenForAppend(const std::string& path, int64_t* length, std::string* error) {
  // Never through a link, never blocking on a FIFO.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                0666);
  struct stat status;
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
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = strerror(errno);
    return -1;
  }
  *path = name.data();
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

bool RenameFile(const std::string& from, const std::string& to, bool noReplace, bool* existed,
                std::string* error) {
  *existed = false;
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

int64_t FileLength(int fd) {
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return 0;
  return status.st_size;
}

int64_t ReadAt(int fd, char* buffer, size_t size, int64_t offset) {
  while (true) {
    ssize_t got = pread(fd, buffer, size, offset);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

}  // namespace host
}  // namespace lumenhall
