#include "host/trace_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/files.h"
#include "host/names.h"
#include "host/processes.h"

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

// "<where>: <message>" of a line "<seconds> <where>: <message>", safe to show (the module
// escapes what it writes, but a file the user named may hold anything).
std::string Message(const std::string& line) {
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  bool timed = digits > 0 && digits < line.size() && line[digits] == ' ';
  return EscapeControls(timed ? line.substr(digits + 1) : line);
}

}  // namespace

std::unique_ptr<TraceFile> TraceFile::Open(std::string* error) {
  const char* named = std::getenv(kTraceVariable);
  int fd = -1;
  std::string moduleName;
  std::string removeAtEnd;
  if (named != nullptr && *named != 0) {
    std::string why;
    fd = OpenNamedTraceFile(named, &moduleName, &why);
    if (fd < 0) {
      *error = std::string(kTraceVariable) + "=" + named + ": " + why +
               " (it must name a regular file that you may write; unset, a private one is made)";
    }
  } else {
    fd = MakePrivateTraceFile(&moduleName, &removeAtEnd, error);
    if (fd < 0) *error += " (TMPDIR names the folder for it)";
  }
  if (fd < 0) return nullptr;
  SetEnvironment(kTraceVariable, moduleName);
  std::unique_ptr<TraceFile> trace(new TraceFile(fd, removeAtEnd));
  trace->shown_ = trace->End();
  return trace;
}

TraceFile::~TraceFile() {
  if (fd_ >= 0) close(fd_);
  if (!removeAtEnd_.empty()) RemoveFile(removeAtEnd_);
}

int64_t TraceFile::End() const {
  return FileLength(fd_);
}

void TraceFile::ForEachLine(int64_t* offset,
                            const std::function<void(const std::string&)>& each) const {
  int64_t end = End();
  if (*offset > end) *offset = end;  // the user's file was cut short
  std::vector<char> piece(kReadPiece);
  std::string line;
  int64_t at = *offset;
  while (at < end) {
    int64_t got = ReadAt(fd_, piece.data(),
                         static_cast<size_t>(std::min<int64_t>(
                             static_cast<int64_t>(piece.size()), end - at)),
                         at);
    if (got <= 0) break;
    for (int64_t i = 0; i < got; ++i) {
      if (piece[i] != '\n') {
        if (line.size() < kMaxLine) line += piece[i];
        continue;
      }
      // The module's C runtime on Windows writes its file in text mode: "\r\n" ends a line
      // there (a carriage return of the message itself is written escaped).
      if (!line.empty() && line.back() == '\r') line.pop_back();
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
