// The download progress bar of the host program.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace lumenhall {
namespace host {

// The line of the bar for a terminal that many columns wide: bar, percentage, bytes so
// far and of how many (when total is known, else -1), rate (0: none yet) and time left.
// It fits in columns - 1, the bar taking what the text leaves: the bar shrinks first, then
// goes, then the text is cut.
std::string ProgressLine(int64_t done, int64_t total, double rate, int columns);

// Bytes per second of a transfer that had `kept` of its `done` bytes before it began (a
// download carried on) and has run for `seconds`: only the bytes that arrived count. 0 while
// too little time has passed to tell.
double TransferRate(int64_t done, int64_t kept, double seconds);

// A one-line progress bar on a terminal: bytes so far, of how many (when known),
// rate and time left, as wide as the terminal. Redraws at most ten times a second,
// and at once after the terminal was resized (SIGWINCH); Finish ends the line.
class ProgressBar {
 public:
  // total: -1 when unknown; kept: the bytes there before this run (get --continue), which
  // count in the bytes so far but not in the rate. Draws nothing unless stream is a terminal.
  ProgressBar(std::FILE* stream, int64_t total, int64_t kept = 0);
  void Update(int64_t done);
  void Finish(int64_t done);

 private:
  void Draw(int64_t done);

  std::FILE* stream_;
  bool enabled_;
  int64_t total_;
  int64_t kept_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  bool drawn_ = false;
  int columns_ = 80;  // the terminal's width, read again after each resize
};

}  // namespace host
}  // namespace lumenhall
