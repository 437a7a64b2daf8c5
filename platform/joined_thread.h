// A thread that is always joined: nothing here can be killed from outside, so
// every body must end by itself within its own bounded waits.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "platform/auto_reset_event.h"

namespace lumenhall {

// Start and Join are called by the owner's thread; WaitForEnd by any one thread.
class JoinedThread {
 public:
  JoinedThread() = default;
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;
  // Joins the thread if it still runs: the body must be on its way out.
  ~JoinedThread() { Join(); }

  // Runs body on a new thread; false when the thread could not be created (or
  // one was started already and not joined).
  bool Start(std::function<void()> body);
  // Waits up to ms milliseconds for the body to return; true when it has.
  bool WaitForEnd(uint32_t ms);
  // Waits for the body without limit and joins; does nothing when not started.
  void Join();
  bool Running() const { return thread_.joinable(); }

 private:
  std::thread thread_;
  AutoResetEvent ended_;
};

}  // namespace lumenhall
