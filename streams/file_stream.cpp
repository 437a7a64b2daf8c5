#include "streams/file_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/ascii.h"
#include "platform/trace.h"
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

namespace {

void TraceFailure(const NarrowString& name, const std::string& cause) {
  TraceCoded(kTraceStreamFailed, cause.c_str(), name.Text());
}

std::string SystemText(int error) {
  std::string text = std::error_code(error, std::generic_category()).message();
  if (!text.empty()) text[0] = AsciiLower(text[0]);
  return text;
}

}  // namespace

FileStream::FileStream(const char16_t* path) {
  NarrowString name = NarrowFromWide(kCodePageAnsi, path);
  // Never blocking: opening a FIFO without a writer, or a device, must not
  // wait. Only a regular file is content; a FIFO could stall every read and a
  // device such as /dev/zero never ends.
  int fd = open(name.Text(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error_ = StreamErrorFromSystem(errno);
    TraceFailure(name, SystemText(errno));
    return;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error_ = kStreamFailed;
    TraceFailure(name, "not a regular file");
    close(fd);
    return;
  }
  // Reads of a regular file never block anyway; the flag goes so that they
  // behave as plain reads on every file system.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Readers share; a holder of an exclusive lock excludes us. A file system
  // without such locks (flock fails otherwise) excludes nobody.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    error_ = kStreamSharingViolation;
    TraceFailure(name, "locked by another program");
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
