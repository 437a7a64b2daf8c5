/*
 * Passes events between threads in order of arrival: Push appends at the back, Pop takes from the
 * front.
 */
#include "directory/server_events.h"

#include <utility>

namespace lumenhall {

void ServerEventQueue::Push(ServerEvent event) {
  ScopedSection locked(lock_);
  events_.push_back(std::move(event));
}

bool ServerEventQueue::Pop(ServerEvent& event) {
  ScopedSection locked(lock_);
  // The caller's event stays as it was; the false ends the loop in ApplyServerEvents.
  if (events_.empty()) return false;
  event = events_.front();
  events_.pop_front();
  return true;
}

void ServerEventQueue::Clear() {
  ScopedSection locked(lock_);
  events_.clear();
}

}  // namespace lumenhall
