#include "host/trace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/names.h"

namespace lumenhall {
namespace host {

namespace {

constexpr char kTraceVariable[] = "LUMENHALL_TRACE";
// The module cuts a message to 1 KiB and escapes a control byte in four: a longer line is no
// line of the module's, and only its start is kept.
constexpr size_t kMaxLine = 8 * 1024;
constexpr size_t kReadPiece = 64 * 1024;

// How the module's lines for a failed Browse and a failed stream start.
constexpr char kBrowseFailed[] = "browse: failed ";
constexpr char kStreamFailed[] = "stream: ";

// A private file: made with mode 0600, handed to the module by its /proc/self/fd name and
// unlinked at once, so it disappears with the program even when a signal ends it.
int MakePrivateFile(std::string* warning) {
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
  setenv(kTraceVariable, alias.c_str(), 1);
  return fd;
}

// The user's own file, opened for reading only; never blocks (a FIFO is no trace file).
int OpenUserFile(const char* path, std::string* warning) {
  int fd = open(path, O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat status;
  if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return fd;
  *warning = std::string("cannot read the trace file ") + path + " (" + kTraceVariable + ")";
  if (fd >= 0) close(fd);
  return -1;
}

// "<where>: <message>" of a line "<seconds> <where>: <message>", safe to show (the module
// escapes what it writes, but a file the user named may hold anything).
std::string Message(const std::string& line) {
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  bool timed = digits > 0 && digits < line.size() && line[digits] == ' ';
  return EscapeControls(timed ? line.substr(digits + 1) : line);
}

}  // namespace

std::unique_ptr<TraceFile> TraceFile::Open(std::string* warning) {
  const char* named = std::getenv(kTraceVariable);
  int fd = named != nullptr && *named != 0 ? OpenUserFile(named, warning)
                                           : MakePrivateFile(warning);
  std::unique_ptr<TraceFile> trace(new TraceFile(fd));
  trace->shown_ = trace->End();
  return trace;
}

TraceFile::~TraceFile() {
  if (fd_ >= 0) close(fd_);
}

int64_t TraceFile::End() const {
  struct stat status;
  if (fd_ < 0 || fstat(fd_, &status) != 0) return 0;
  return status.st_size;
}

void TraceFile::ForEachLine(int64_t* offset,
                            const std::function<void(const std::string&)>& each) const {
  int64_t end = End();
  if (*offset > end) *offset = end;  // the user's file was cut short
  std::vector<char> piece(kReadPiece);
  std::string line;
  int64_t at = *offset;
  while (at < end) {
    ssize_t got = pread(fd_, piece.data(), static_cast<size_t>(std::min<int64_t>(
                                               static_cast<int64_t>(piece.size()), end - at)),
                        at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (piece[i] != '\n') {
        if (line.size() < kMaxLine) line += piece[i];
        continue;
      }
      each(Message(line));
      line.clear();
      *offset = at + i + 1;  // past the last complete line only
    }
    at += got;
  }
}

std::string TraceFile::LastMessage(int64_t offset, const std::string& prefix) const {
  std::string last;
  ForEachLine(&offset, [&](const std::string& message) {
    if (message.compare(0, prefix.size(), prefix) == 0) last = message.substr(prefix.size());
  });
  return last;
}

std::string TraceFile::LastBrowseFailure(int64_t offset) const {
  // "<object id>: <reason>": the server's object id says nothing to the user.
  std::string failed = LastMessage(offset, kBrowseFailed);
  size_t colon = failed.find(": ");
  return colon == std::string::npos || colon + 2 == failed.size() ? failed
                                                                 : failed.substr(colon + 2);
}

std::string TraceFile::LastStreamFailure(int64_t offset) const {
  // "<url>: <cause>": the URL's own colon comes before "//".
  std::string failed = LastMessage(offset, kStreamFailed);
  size_t scheme = failed.find("://");
  size_t colon = failed.find(": ", scheme == std::string::npos ? 0 : scheme + 3);
  return colon == std::string::npos || colon + 2 == failed.size() ? failed
                                                                 : failed.substr(colon + 2);
}

void TraceFile::ShowNewLines() const {
  if (!verbose_) return;
  ForEachLine(&shown_, [](const std::string& message) {
    std::fprintf(stderr, "lumenhall: trace: %s\n", message.c_str());
  });
  std::fflush(stderr);
}

}  // namespace host
}  // namespace lumenhall
