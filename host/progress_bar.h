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
// It fits in columns - 1: the bar shrinks first, then goes, then the text is cut.
std::string ProgressLine(int64_t done, int64_t total, double rate, int columns);

// A one-line progress bar on a terminal: bytes so far, of how many (when known),
// rate and time left, as wide as the terminal. Redraws at most ten times a second,
// and at once after the terminal was resized (SIGWINCH); Finish ends the line.
class ProgressBar {
 public:
  // total: -1 when unknown. Draws nothing unless stream is a terminal.
  ProgressBar(std::FILE* stream, int64_t total);
  void Update(int64_t done);
  void Finish(int64_t done);

 private:
  void Draw(int64_t done);

  std::FILE* stream_;
  bool enabled_;
  int64_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  bool drawn_ = false;
  int columns_ = 80;  // the terminal's width, read again after each resize
};

}  // namespace host
}  // namespace lumenhall
