/*
 * Runs a body on one thread and sets an event when it returns, so its end can be awaited with a
 * time limit.
 */
#include "platform/joined_thread.h"

#include <system_error>

namespace lumenhall {

bool JoinedThread::Start(std::function<void()> body) {
  if (thread_.joinable()) return false;
  try {
    thread_ = std::thread([this, body = std::move(body)] {
      body();
      ended_.Set();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool JoinedThread::WaitForEnd(uint32_t ms) {
  if (!thread_.joinable()) return true;
  if (!ended_.Wait(ms)) return false;
  ended_.Set();  // stays observable for a later WaitForEnd or Join
  return true;
}

void JoinedThread::Join() {
  if (thread_.joinable()) thread_.join();
  // Uses up a leftover signal, which would make a later Start look ended at once.
  ended_.Wait(0);
}

}  // namespace lumenhall
