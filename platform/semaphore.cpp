/*
 * Keeps a count under a mutex; Release raises it and wakes waiters, Wait takes one.
 */
#include "platform/semaphore.h"

namespace lumenhall {

bool Semaphore::Release(int32_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Subtracting cannot overflow as a sum could: with maximum_ 5 and count_ 3, adding 3 is
    // refused.
    if (count <= 0 || count > maximum_ - count_) return false;
    count_ += count;
  }
  released_.notify_all();
  return true;
}

bool Semaphore::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto available = [this] { return count_ > 0; };
  if (ms == kInfinite) {
    released_.wait(lock, available);
  } else if (!released_.wait_until(lock, DeadlineAfter(ms), available)) {
    return false;
  }
  --count_;
  return true;
}

}  // namespace lumenhall
