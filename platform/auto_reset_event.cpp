/*
 * A mutex-guarded flag keeps the signal, so a Set that precedes Wait is not lost.
 */
#include "platform/auto_reset_event.h"

namespace lumenhall {

void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  changed_.notify_one();
}

bool AutoResetEvent::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto isSet = [this] { return set_; };
  if (ms == kInfinite) {
    changed_.wait(lock, isSet);
  } else if (!changed_.wait_until(lock, DeadlineAfter(ms), isSet)) {
    return false;
  }
  // Still under the lock, so no second waiter takes the same signal.
  set_ = false;
  return true;
}

}  // namespace lumenhall
