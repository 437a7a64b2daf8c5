#pragma once

#include <chrono>
#include <cstdint>

namespace lumenhall {

// A wait that never times out.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// The moment a wait of ms milliseconds that starts now ends.
inline std::chrono::steady_clock::time_point DeadlineAfter(uint32_t ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// Whole milliseconds from now until deadline, rounded up so that a wait of that length never
// ends before it; 0 once it has passed.
inline uint32_t MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                left + std::chrono::milliseconds(1) - std::chrono::steady_clock::duration(1))
                .count();
  return ms >= kInfinite ? kInfinite - 1 : static_cast<uint32_t>(ms);
}

}  // namespace lumenhall
