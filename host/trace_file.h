// The module's diagnostics as the host program reads them. The module appends one line per
// refusal or failure to the file that the environment variable LUMENHALL_TRACE names, in the
// form lumenhall/channel.h declares ("<seconds since the epoch> <where>: <message>", control
// bytes written as \xNN; the lines this program reads carry a code); the program notes the
// file's end before an operation and reads what the operation added, to name why a stream
// failed and to show the module's diagnostics with --verbose. Why a folder's listing failed it
// learns from the folder itself (its details component), not from here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "lumenhall/channel.h"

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

  // Calls each with the message of every complete line from *offset on, without the time and
  // safe to show ("<where>: <message>"; a coded line as "<where>: #<code> <shown>
  // (<context>)"), then moves *offset past them.
  void ForEachLine(int64_t* offset, const std::function<void(const std::string&)>& each) const;

  // The cause of the last stream failure traced from offset on (kTraceStreamFailed), "HTTP 503"
  // say, safe to show; empty when there is none.
  std::string LastStreamFailure(int64_t offset) const;

  // With --verbose: writes the lines that arrived since the last call (or since Open) to
  // standard error, as "lumenhall: trace: <where>: <message>".
  void ShowNewLines() const;
  void SetVerbose(bool verbose) { verbose_ = verbose; }

 private:
  TraceFile(int fd, std::string removeAtEnd) : fd_(fd), removeAtEnd_(std::move(removeAtEnd)) {}

  // ForEachLine with every complete line as it stands in the file.
  void ForEachRawLine(int64_t* offset, const std::function<void(const std::string&)>& each) const;
  // The shown text of the last line of that code from offset on, safe to show; empty when
  // there is none.
  std::string LastShown(int64_t offset, const TraceCode& code) const;

  int fd_;  // -1: no trace file
  std::string removeAtEnd_;  // the private file's name where it outlives its last close
  bool verbose_ = false;
  mutable int64_t shown_ = 0;  // where ShowNewLines goes on: what was shown is no state
};

}  // namespace host
}  // namespace lumenhall
