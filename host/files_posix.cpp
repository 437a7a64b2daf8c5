// Files on Linux: POSIX calls, never through a link where a file is made or opened.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/file_name_limit.h"
#include "host/files.h"
#include "host/names.h"

namespace lumenhall {
namespace host {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

const char kPathSeparators[] = "/";

std::string LocalFileName(const std::string& writtenName) {
  return FileName(writtenName);
}

bool PathExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string ThroughLink(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return path;
  std::unique_ptr<char, decltype(&free)> target(realpath(path.c_str(), nullptr), &free);
  return target != nullptr ? std::string(target.get()) : path;
}

bool FileNameFits(const std::string& name) {
  return name.size() <= kMaxFileNameBytes;
}

// Renaming over anything but a regular file would destroy it: as root, a download to
// /dev/null replaced the device with a file; over a link, the link (ThroughLink finds the
// file behind one).
bool MayReplace(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return true;  // nothing there (or nothing reachable)
  return S_ISREG(status.st_mode);
}

int OpenForAppend(const std::string& path, int64_t* length, std::string* error) {
  // Never through a link, never blocking on a FIFO.
  int fd =
      open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) {
    *error = strerror(errno);
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    *error = "not a regular file";
  } else if (status.st_nlink > 1) {
    *error = "it has " + std::to_string(status.st_nlink - 1) +
             " other hard link(s), which appending would change too";
  } else {
    *length = status.st_size;
    return fd;
  }
  close(fd);
  return -1;
}

namespace {

constexpr char kDownloadPrefix[] = ".lumenhall-";
constexpr size_t kDownloadLetters = 6;  // mkostemp's XXXXXX

// Whether name is one that CreateUniqueFile makes.
bool IsDownloadName(const char* name) {
  size_t prefix = sizeof kDownloadPrefix - 1;
  if (std::strncmp(name, kDownloadPrefix, prefix) != 0) return false;
  if (std::strlen(name) != prefix + kDownloadLetters) return false;
  for (const char* c = name + prefix; *c != 0; ++c) {
    bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (!letter) return false;
  }
  return true;
}

}  // namespace

// A program holds its file with an exclusive flock, which ends with the program however it
// ends. RemoveLeftDownloads removes a file only while it holds that lock itself, so a file is
// either held by its maker or removed, never both: a maker that finds its new file locked or
// already removed makes another.
int CreateUniqueFile(const std::string& folder, std::string* path, std::string* error) {
  std::string pattern = folder + (folder.empty() || folder.back() != '/' ? "/" : "") +
                        kDownloadPrefix + std::string(kDownloadLetters, 'X');
  constexpr int kTries = 16;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      *error = strerror(errno);
      return -1;
    }
    struct stat status;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &status) != 0 || status.st_nlink == 0) {
      close(fd);  // a remover took it first: it goes
      continue;
    }
    *path = name.data();
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
  }
  *error = "no new file could be held";
  return -1;
}

void RemoveLeftDownloads(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  int at = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (!IsDownloadName(entry->d_name)) continue;
    int fd = openat(at, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat status;
    struct stat named;
    // Only the user's own regular files, only one that no running program holds, and only
    // while the name still leads to the file that was locked.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == status.st_ino && named.st_dev == status.st_dev) {
      unlinkat(at, entry->d_name, 0);
    }
    close(fd);
  }
  closedir(dir);
}

void RemoveOpenFile(const std::string& path, int) {
  unlink(path.c_str());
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
