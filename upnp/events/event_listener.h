// The HTTP server that takes the NOTIFY requests of the servers the control point subscribed
// to (GENA), over libmicrohttpd, bound to one local address (the interface the servers are
// reached on), at a port the system picks.
//
// Each subscription gets a callback path of its own ("/event/N"). A NOTIFY is taken only on a
// known path, from the host the subscription was made to, with the subscription's SID (while
// the SUBSCRIBE answer is still on its way, the SID is checked by the loop instead), NT
// upnp:event and NTS upnp:propchange, a SEQ, and a body within kMaxEventBodyBytes that reads as
// a property set (the bounded parser: no DOCTYPE). Everything else is refused with an HTTP
// status and a trace line (event_listener.cpp lists them). Connections are bounded in number,
// per host, in memory and in time, and at most ListenerLimits::pendingEvents taken events may
// wait for the loop: more are refused with 503 until it catches up.
//
// Threads: libmicrohttpd's own thread runs the requests and calls the handler; every member is
// thread-safe (mutex_ guards the table). The destructor stops that thread and joins it; the
// handler is never called after it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "upnp/events/event_body.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace lumenhall {

struct ListenerLimits {
  unsigned connections = 16;        // at once, from every host
  unsigned connectionsPerHost = 4;  // at once, from one host
  unsigned connectionSeconds = 5;   // an idle or slow connection is closed after this
  size_t pendingEvents = 64;        // taken, not yet handled by the loop
};

// One NOTIFY that the listener took.
struct ReceivedEvent {
  uint64_t subscription = 0;  // the key given to Expect
  std::string sid;
  uint32_t seq = 0;
  std::string sender;  // the dotted address it came from
  ContentEventBody body;
};

class EventListener {
 public:
  // Called on the listener's thread for every event taken; must hand it over quickly. Call
  // EventHandled once the event was dealt with (or dropped).
  using Handler = std::function<void(ReceivedEvent event)>;

  // A listener bound to localAddress (dotted IPv4); null when it cannot be started.
  static std::unique_ptr<EventListener> Start(const std::string& localAddress,
                                              const ListenerLimits& limits, Handler handler);
  ~EventListener();
  EventListener(const EventListener&) = delete;
  EventListener& operator=(const EventListener&) = delete;

  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }
  // The CALLBACK URL of a subscription: http://address:port/event/N.
  std::string CallbackUrl(uint64_t subscription) const;

  // Takes NOTIFYs for the subscription from host (dotted IPv4) alone; its SID is not known yet.
  void Expect(uint64_t subscription, const std::string& host);
  // The SID the server gave; from now on the listener itself refuses any other.
  void SetSid(uint64_t subscription, const std::string& sid);
  // No more NOTIFYs for the subscription.
  void Forget(uint64_t subscription);
  // One taken event less waits for the loop.
  void EventHandled();

  // Refusals so far, for tests and diagnostics.
  size_t RefusedCount() const;

 private:
  struct Expected {
    std::string host;
    std::string sid;  // empty until SetSid
  };
  struct Request;

  EventListener(std::string address, const ListenerLimits& limits, Handler handler);
  friend struct ListenerCallbacks;
  // The status with which a request is refused before its body is read, or 0 to read it.
  unsigned CheckHead(MHD_Connection* connection, const char* url, const char* method,
                     Request* request);
  // The status of a request whose body has been read; hands the event over on 200.
  unsigned Finish(Request* request);
  void NoteRefusal(const Request& request, unsigned status, const char* why);

  const std::string address_;
  const ListenerLimits limits_;
  const Handler handler_;
  uint16_t port_ = 0;
  MHD_Daemon* daemon_ = nullptr;

  mutable std::mutex mutex_;
  std::map<uint64_t, Expected> expected_;  // guarded by mutex_
  size_t pending_ = 0;                     // guarded by mutex_
  size_t refused_ = 0;                     // guarded by mutex_
};

}  // namespace lumenhall
