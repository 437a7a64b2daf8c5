// The module's diagnostics as the host program reads them. The module appends one line per
// refusal or failure to the file that the environment variable LUMENHALL_TRACE names
// ("<seconds since the epoch> <where>: <message>", control bytes written as \xNN); the host
// program notes the file's end before an operation and reads what the operation added, to tell
// an empty folder from one the server failed to list and to name why a stream failed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace lumenhall {
namespace host {

class TraceFile {
 public:
  // Sets up the trace file; call before the module is loaded, which reads the variable when
  // it first traces. When the user named a file in LUMENHALL_TRACE, that file is used (and
  // kept; never a link, a FIFO or anything but a regular file the user may write); otherwise a
  // private file is made that no other process can name and that is gone when the program
  // ends, however it ends. Either way the module is given the name of the very file that was
  // checked. Null without a usable file, the reason in *error: the program cannot tell a
  // failure from an empty result without it, so it does not go on.
  static std::unique_ptr<TraceFile> Open(std::string* error);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Where the lines traced from now on start.
  int64_t End() const;

  // Calls each with the message of every complete line from *offset on ("<where>:
  // <message>", without the time), then moves *offset past them.
  void ForEachLine(int64_t* offset, const std::function<void(const std::string&)>& each) const;

  // The reason of the last failed Browse traced from offset on (the line "browse: failed
  // <object id>: <reason>"), "no answer within 30000 ms" say; empty when there is none.
  std::string LastBrowseFailure(int64_t offset) const;

  // The cause of the last stream failure traced from offset on (the line "stream: <url>:
  // <cause>"), "HTTP 503" say; empty when there is none.
  std::string LastStreamFailure(int64_t offset) const;

  // With --verbose: writes the lines that arrived since the last call (or since Open) to
  // standard error, as "lumenhall: trace: <where>: <message>".
  void ShowNewLines() const;
  void SetVerbose(bool verbose) { verbose_ = verbose; }

 private:
  TraceFile(int fd, std::string removeAtEnd) : fd_(fd), removeAtEnd_(std::move(removeAtEnd)) {}

  // The last message from offset on that starts with prefix, without the prefix; empty when
  // there is none.
  std::string LastMessage(int64_t offset, const std::string& prefix) const;

  int fd_;  // -1: no trace file
  std::string removeAtEnd_;  // the private file's name where it outlives its last close
  bool verbose_ = false;
  mutable int64_t shown_ = 0;  // where ShowNewLines goes on: what was shown is no state
};

}  // namespace host
}  // namespace lumenhall
