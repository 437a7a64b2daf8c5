#include "streams/file_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "text/conversions.h"

namespace lumenhall {

int32_t StreamErrorFromSystem(int error) {
  switch (error) {
    case 0:
      return kStreamNone;
    case EBADF:
      return kStreamNotOpen;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return kStreamSharingViolation;
    default:
      return kStreamFailed;
  }
}

FileStream::FileStream(const char16_t* path) {
  NarrowString name = NarrowFromWide(kCodePageAnsi, path);
  int fd = open(name.Text(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = StreamErrorFromSystem(errno);
    return;
  }
  // Readers share; a holder of an exclusive lock excludes us. A file system
  // without such locks (flock fails otherwise) excludes nobody.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    error_ = kStreamSharingViolation;
    close(fd);
    return;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    error_ = kStreamFailed;  // a folder is not content
    close(fd);
    return;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd;
}

FileStream::~FileStream() {
  if (handle_ >= 0) {
    close(handle_);
    handle_ = -1;
  }
}

int64_t FileStream::Read(uint8_t* buffer, int64_t count) {
  error_ = kStreamNone;
  size_t wanted = static_cast<uint32_t>(count);
  ssize_t n;
  do {
    n = read(handle_, buffer, wanted);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    error_ = StreamErrorFromSystem(errno);
    return -1;
  }
  return n;
}

int64_t FileStream::Seek(int64_t offset, int32_t origin) {
  error_ = kStreamNone;
  int whence = origin == kSeekFromCurrent ? SEEK_CUR : origin == kSeekFromEnd ? SEEK_END : SEEK_SET;
  off_t position = lseek(handle_, static_cast<off_t>(offset), whence);
  if (position < 0) {
    error_ = StreamErrorFromSystem(errno);
    return -1;
  }
  return position;
}

}  // namespace lumenhall
