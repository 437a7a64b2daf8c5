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

// The module cuts a message to 1 KiB and escapes a control byte in four: a longer line is no
// line of the module's, and only its start is kept.
constexpr size_t kMaxLine = 8 * 1024;
constexpr size_t kReadPiece = 64 * 1024;

// A line without its time: "<where>: <message>".
std::string WithoutTime(const std::string& line) {
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  bool timed = digits > 0 && digits < line.size() && line[digits] == ' ';
  return timed ? line.substr(digits + 1) : line;
}

// The parts of a line the module wrote for the program (lumenhall/channel.h):
// "<where>: #<code> <shown>[<TAB><context>]", the time taken off. False for any other line.
struct CodedLine {
  std::string where;
  std::string code;
  std::string shown;
  std::string context;
};

bool SplitCoded(const std::string& message, CodedLine* coded) {
  const size_t colon = message.find(": ");
  if (colon == std::string::npos || colon + 2 >= message.size() ||
      message[colon + 2] != kTraceCodeMark) {
    return false;
  }
  const size_t space = message.find(' ', colon + 3);
  if (space == std::string::npos) return false;
  coded->where = message.substr(0, colon);
  coded->code = message.substr(colon + 3, space - colon - 3);
  const size_t tab = message.find(kTraceContextSeparator, space + 1);
  coded->shown =
      message.substr(space + 1, tab == std::string::npos ? std::string::npos : tab - space - 1);
  coded->context = tab == std::string::npos ? "" : message.substr(tab + 1);
  return true;
}

// A line as people read it, safe to show (the module escapes what it writes, but a file the
// user named may hold anything): a coded line as "<where>: #<code> <shown> (<context>)".
std::string Message(const std::string& line) {
  const std::string message = WithoutTime(line);
  CodedLine coded;
  if (!SplitCoded(message, &coded)) return EscapeControls(message);
  return EscapeControls(coded.where + ": " + kTraceCodeMark + coded.code + " " + coded.shown) +
         (coded.context.empty() ? "" : " (" + EscapeControls(coded.context) + ")");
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
  ForEachRawLine(offset, [&each](const std::string& line) { each(Message(line)); });
}

void TraceFile::ForEachRawLine(int64_t* offset,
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
      each(line);
      line.clear();
      *offset = at + i + 1;  // past the last complete line only
    }
    at += got;
  }
}

std::string TraceFile::LastShown(int64_t offset, const TraceCode& code) const {
  std::string last;
  ForEachRawLine(&offset, [&](const std::string& line) {
    CodedLine coded;
    if (SplitCoded(WithoutTime(line), &coded) && coded.where == code.where &&
        coded.code == code.code) {
      last = coded.shown;
    }
  });
  return EscapeControls(last);
}

std::string TraceFile::LastStreamFailure(int64_t offset) const {
  return LastShown(offset, kTraceStreamFailed);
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
