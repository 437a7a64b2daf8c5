// The hand-off of server arrivals and departures from the network's thread to
// the host's Refresh.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>

#include "entries/media_object_record.h"
#include "platform/critical_section.h"

namespace lumenhall {

// A server's arrival or departure, queued until the next Refresh.
struct ServerEvent {
  MediaObjectRecord record;  // server UDN, title (friendlyName), object identifier "0"
  bool arrived = false;
};

// Events waiting beyond this are reduced (ServerEventQueue).
constexpr size_t kMaxPendingServerEvents = 256;

// First in, first out, and bounded while the host does not refresh. Once more
// than kMaxPendingServerEvents wait, the queue is reduced to what applying it
// would leave, server by server: the last departure of a server (only when a
// folder of it is shown or an earlier arrival was taken out) and the arrivals
// after it, in their order. Refresh then ends in the same folders as with every
// event applied, without the steps in between (a server that changed its
// LOCATION a thousand times is one departure and one arrival). A queue that
// is still long after a reduction (that many servers) is reduced again once it
// has doubled.
//
// Threads: Push on the network's thread, Pop and Clear on host threads; lock_
// is held for one append, removal or reduction at a time and never with another
// lock.
class ServerEventQueue {
 public:
  void Push(ServerEvent event);
  // Takes the oldest event out; false when there is none. The caller applies
  // it: the queue counts the folders it leaves.
  bool Pop(ServerEvent& event);
  void Clear();
  size_t PendingCount();

 private:
  void Reduce();  // lock_ held

  CriticalSection lock_;
  std::deque<ServerEvent> events_;  // guarded by lock_
  // Folders per server UDN once every event taken out is applied; guarded by
  // lock_.
  std::map<std::u16string, size_t> shown_;
  size_t reduceAbove_ = kMaxPendingServerEvents;  // guarded by lock_
};

}  // namespace lumenhall
