// An event that releases one waiter per Set and then resets itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/wait_time.h"

namespace lumenhall {

// Thread-safe. Set on a set event changes nothing (it stays set once).
class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  // Waits up to ms milliseconds (kInfinite: no limit) for the event; true when
  // it was set, which resets it. 0 polls.
  bool Wait(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;  // guarded by mutex_
};

}  // namespace lumenhall
