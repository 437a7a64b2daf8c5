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

}  // namespace lumenhall
