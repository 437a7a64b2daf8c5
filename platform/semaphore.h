// A counting semaphore with a maximum count and timed waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/wait_time.h"

namespace lumenhall {

// Thread-safe.
class Semaphore {
 public:
  Semaphore(int32_t initial, int32_t maximum) : count_(initial), maximum_(maximum) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds count (> 0); false, changing nothing, when that would pass the maximum.
  bool Release(int32_t count = 1);
  // Waits up to ms milliseconds (kInfinite: no limit) for a count above zero and
  // takes one; false on time-out.
  bool Wait(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  int32_t count_;  // guarded by mutex_
  const int32_t maximum_;
};

}  // namespace lumenhall
