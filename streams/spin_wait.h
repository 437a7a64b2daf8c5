// A short busy wait before sleeping: while content streams, the other thread
// of a hand-over answers within microseconds, far sooner than a sleeping
// thread would wake up again.
#pragma once

#include <chrono>

namespace lumenhall {

constexpr std::chrono::microseconds kSpinBeforeSleep(50);

// Polls ready() for at most kSpinBeforeSleep; returns its last answer.
template <typename Ready>
bool SpinBriefly(Ready ready) {
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0;; ++round) {
    if (ready()) return true;
    // Look at the clock only now and then: reading it costs more than a poll.
    if ((round & 63) == 63 && std::chrono::steady_clock::now() - start >= kSpinBeforeSleep) {
      return ready();
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

}  // namespace lumenhall
