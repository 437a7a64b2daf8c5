// The download progress bar of the host program.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace lumenhall {
namespace host {

// A one-line progress bar on a terminal: bytes so far, of how many (when known),
// rate and time left. Redraws at most ten times a second; Finish ends the line.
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
};

}  // namespace host
}  // namespace lumenhall
