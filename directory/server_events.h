// The hand-off of server arrivals and departures from the network's thread to
// the host's Refresh.
#pragma once

#include <deque>

#include "entries/media_object_record.h"
#include "platform/critical_section.h"

namespace lumenhall {

// A server's arrival or departure, queued until the next Refresh.
struct ServerEvent {
  MediaObjectRecord record;  // server UDN, title (friendlyName), object identifier "0"
  bool arrived = false;
};

// First in, first out. Threads: Push on the network's thread, Pop and Clear on
// host threads; lock_ is held for one append or removal at a time and never
// with another lock.
class ServerEventQueue {
 public:
  void Push(ServerEvent event);
  // Takes the oldest event out; false when there is none.
  bool Pop(ServerEvent& event);
  void Clear();

 private:
  CriticalSection lock_;
  std::deque<ServerEvent> events_;  // guarded by lock_
};

}  // namespace lumenhall
