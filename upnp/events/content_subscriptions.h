// The ContentDirectory events of the media servers: one GENA subscription per server whose
// ContentDirectory has an eventSubURL, its renewals and its end, the listener that takes the
// servers' NOTIFYs, and polling of GetSystemUpdateID for servers whose subscription was refused
// or stays silent. What the events say reaches the change sink as ContentChanges.
//
// - Subscribing: SUBSCRIBE with a CALLBACK on the address of the interface the server is
//   reached on (a listener per such address, started with the first subscription there) and a
//   TIMEOUT; renewed at half the granted time (never sooner than ContentEventOptions::
//   minRenewMs); UNSUBSCRIBE when the server leaves and when EndAll is asked for (the network
//   stopping). A server whose eventSubURL is not on the host of its description is not
//   subscribed to: we send requests only to the server itself.
// - Events: taken in SEQ order. The initial event only sets what later events are compared
//   with. ContainerUpdateIDs names the containers that changed; a SystemUpdateID that moved
//   without it, a gap in SEQ, and the first event of a subscription made again after a failed
//   renewal mean "everything may have changed" for that server. An older or repeated SEQ is
//   dropped.
// - Polling: a server whose SUBSCRIBE was refused (or whose renewal and the fresh SUBSCRIBE
//   after it both failed), or that sent no initial event within initialEventWaitMs, is polled
//   with GetSystemUpdateID every pollIntervalMs, but only while it is watched (SetWatched: the
//   servers with a folder someone observes). A server without an eventSubURL costs nothing.
//
// Every step is traced (platform/trace.h, "events"): subscriptions, renewals, refusals,
// events, polling.
//
// Threads: the loop's thread for every member and for the sink, except where the listener's
// thread hands an event over (through the loop's queue).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "upnp/events/event_listener.h"
#include "upnp/net/event_loop.h"
#include "upnp/net/event_loop_core.h"
#include "upnp/net/http_transfers.h"

namespace lumenhall {

// A change of a server's content as its events (or its polled SystemUpdateID) tell it.
struct ContentChange {
  std::string udn;
  bool everything = false;              // anything of the server may have changed
  std::vector<std::string> containers;  // otherwise: the object ids of the containers that did
};
using ContentChangeSink = std::function<void(const ContentChange& change)>;

struct ContentEventOptions {
  uint32_t requestedTimeoutSeconds = 1800;  // the TIMEOUT asked for
  uint32_t minRenewMs = 10000;              // a renewal never comes sooner than this
  uint32_t initialEventWaitMs = 10000;      // a subscription without an event by then is silent
  uint32_t pollIntervalMs = 30000;          // GetSystemUpdateID of a polled, watched server
  uint32_t connectTimeoutMs = 5000;         // each SUBSCRIBE, renewal, UNSUBSCRIBE and poll ...
  uint32_t requestTimeoutMs = 5000;         // ... and its whole transfer
  size_t maxServers = 128;                  // servers followed at once
  ListenerLimits listener;
};

// A server's ContentDirectory as its description names it (URLs absolute).
struct EventedService {
  std::string udn;
  std::string location;  // the description's URL
  std::string serviceType;
  std::string eventSubURL;  // empty: the server offers no events
  std::string controlURL;
};

class ContentSubscriptions final : public LoopAttachment {
 public:
  // The loop's instance, or null when none was enabled.
  static ContentSubscriptions* Find(LoopCore* loop);
  // Makes the loop's instance (the first call; later ones return it unchanged). Null when the
  // loop has no HTTP transfers.
  static ContentSubscriptions* Enable(LoopCore* loop, ContentChangeSink sink,
                                      const ContentEventOptions& options);

  ~ContentSubscriptions() override;
  void OnLoopStopping() override { stopping_ = true; }

  // A media server came (its ContentDirectory); subscribes when it offers events.
  void ServerArrived(const EventedService& service);
  // It left: unsubscribes, stops polling, forgets it.
  void ServerLeft(const std::string& udn);
  // The servers that someone watches: only those are polled.
  void SetWatched(std::set<std::string> udns);
  // Unsubscribes from every server and follows no new one; `done` is called (on the loop) once
  // every UNSUBSCRIBE has been answered or has failed.
  void EndAll(std::function<void()> done);

  // For tests: the port of the listener on that local address, 0 when none runs.
  uint16_t ListenerPort(const std::string& localAddress) const;

 private:
  enum class State { kSubscribing, kSubscribed, kPolling };
  struct Server {
    EventedService service;
    std::string host;  // of the eventSubURL, dotted IPv4
    uint16_t port = 80;
    State state = State::kSubscribing;
    uint64_t key = 0;  // the callback path of the current subscription; 0 while none
    EventListener* listener = nullptr;
    std::string sid;
    HttpTransfers::TransferId transfer = 0;  // the open SUBSCRIBE, renewal or poll
    TimerId renewTimer = kNoTimer;
    TimerId initialTimer = kNoTimer;
    TimerId pollTimer = kNoTimer;
    bool afterLoss = false;    // made again after a failed renewal: events may have been lost
    bool initialSeen = false;  // an event of this subscription has been taken
    uint32_t nextSeq = 0;
    bool haveUpdateId = false;
    uint32_t systemUpdateId = 0;
    std::vector<ReceivedEvent> early;  // events that came before the SUBSCRIBE's answer
  };

  ContentSubscriptions(LoopCore* loop, HttpTransfers* http, ContentChangeSink sink,
                       const ContentEventOptions& options);

  EventListener* ListenerFor(const std::string& localAddress);
  void Subscribe(Server& server);
  void OnSubscribed(const std::string& udn, bool renewal, HttpResponse& response);
  void Renew(const std::string& udn);
  void ScheduleRenewal(Server& server, uint32_t grantedSeconds);
  // Ends the current subscription: the listener forgets it; with unsubscribe and a SID, an
  // UNSUBSCRIBE goes out.
  void DropSubscription(Server& server, bool unsubscribe);
  void StartPolling(Server& server, const char* why);
  void SchedulePoll(Server& server, uint32_t delayMs);
  void Poll(const std::string& udn);
  void OnPolled(const std::string& udn, HttpResponse& response);
  // An event the listener on localAddress took.
  void OnEvent(const std::string& localAddress, ReceivedEvent event);
  void TakeEvent(Server& server, const ReceivedEvent& event);
  void Report(const Server& server, ContentChange change);
  void CancelWork(Server& server);
  void CallEndWaiters();
  HttpRequest Request(const std::string& url, const char* method) const;
  Server* ServerOfKey(uint64_t key);

  LoopCore* loop_;
  HttpTransfers* http_;
  ContentChangeSink sink_;
  const ContentEventOptions options_;
  bool stopping_ = false;
  bool ended_ = false;  // EndAll was asked for: no new subscriptions
  uint64_t nextKey_ = 1;
  std::map<std::string, Server> servers_;  // by UDN
  std::set<std::string> watched_;
  std::map<std::string, std::unique_ptr<EventListener>> listeners_;  // by local address
  std::set<HttpTransfers::TransferId> unsubscribing_;
  std::vector<std::function<void()>> endWaiters_;
};

// For the adapter above the stack, by loop handle.
// Enables the loop's content events before its run (or on its thread); false for a null loop.
bool FollowContentChanges(EventLoop* loop, ContentChangeSink sink,
                          const ContentEventOptions& options = ContentEventOptions());
// Any thread: the servers someone watches (posted to the loop).
void WatchContentOf(EventLoop* loop, std::set<std::string> udns);
// Any thread but the loop's: unsubscribes from every server and waits until the answers are
// in, at most waitMs. Does nothing when the loop does not run or has no content events.
void EndContentSubscriptions(EventLoop* loop, uint32_t waitMs);

}  // namespace lumenhall
