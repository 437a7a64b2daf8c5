/*
 * Follows content changes on media servers and reports them to one sink. Each server is either
 * subscribed to by GENA or, when that fails, polled for its SystemUpdateID while it is watched.
 * Listener threads hand events to the loop by posting, and the server table is worked on there.
 * Timers and HTTP completions carry the server's UDN and look it up again, since the server may
 * have left meanwhile. The free functions at the end are the entry points that take an EventLoop;
 * two of them post their work to it.
 */
#include "upnp/events/content_subscriptions.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/trace.h"
#include "upnp/content_directory/browse_soap.h"
#include "upnp/events/event_body.h"
#include "upnp/events/gena.h"
#include "upnp/net/url.h"

namespace lumenhall {

namespace {

// Identifies the loop's instance among the loop's attachments.
const char kContentSubscriptionsKey = 0;

// Events that may wait for their SUBSCRIBE's answer (the initial event often overtakes it).
constexpr size_t kMaxEarlyEvents = 8;
// A SUBSCRIBE answer, an UNSUBSCRIBE answer: headers only, a body is not read.
constexpr size_t kMaxGenaAnswerBytes = 16 * 1024;

// Names the cause of a refusal. When HTTP itself went well, what remains is a SID that is missing,
// too long or, on a renewal, different.
const char* StateText(HttpResponse& response) {
  return response.outcome == kHttpOk ? "no usable SID" : HttpOutcomeText(response.outcome);
}

}  // namespace

ContentSubscriptions* ContentSubscriptions::Find(LoopCore* loop) {
  if (loop == nullptr) return nullptr;
  // The address of the key identifies the attachment; its value plays no part.
  return static_cast<ContentSubscriptions*>(loop->FindAttachment(&kContentSubscriptionsKey));
}

// One instance per loop: a second call returns the first one and ignores the new sink and options.
// The loop takes ownership through Attach.
ContentSubscriptions* ContentSubscriptions::Enable(LoopCore* loop, ContentChangeSink sink,
                                                   const ContentEventOptions& options) {
  if (loop == nullptr) return nullptr;
  if (ContentSubscriptions* found = Find(loop)) return found;
  HttpTransfers* http = HttpTransfers::ForLoop(loop);  // attached first, so it outlives us
  if (http == nullptr) return nullptr;
  std::unique_ptr<ContentSubscriptions> made(
      new ContentSubscriptions(loop, http, std::move(sink), options));
  return static_cast<ContentSubscriptions*>(
      loop->Attach(std::move(made), &kContentSubscriptionsKey));
}

ContentSubscriptions::ContentSubscriptions(LoopCore* loop, HttpTransfers* http,
                                           ContentChangeSink sink,
                                           const ContentEventOptions& options)
    : loop_(loop), http_(http), sink_(std::move(sink)), options_(options) {}

// Sends no UNSUBSCRIBE; EndAll has to run earlier for that. stopping_ is set first so that
// callbacks which test it start no new work. The servers go before the listeners because they hold
// plain pointers to them.
ContentSubscriptions::~ContentSubscriptions() {
  stopping_ = true;
  for (auto& [udn, server] : servers_) CancelWork(server);
  for (HttpTransfers::TransferId id : unsubscribing_) http_->Cancel(id);
  unsubscribing_.clear();
  servers_.clear();
  // Joins the listeners' threads: no event is handed over after this.
  listeners_.clear();
}

uint16_t ContentSubscriptions::ListenerPort(const std::string& localAddress) const {
  auto found = listeners_.find(localAddress);
  return found == listeners_.end() ? 0 : found->second->Port();
}

// A null method leaves the request's default in place. Headers are kept because SID and TIMEOUT
// are read from them; Poll turns that off and sets its own body limit, as its answer is in the
// body.
HttpRequest ContentSubscriptions::Request(const std::string& url, const char* method) const {
  HttpRequest request;
  request.url = url;
  if (method != nullptr) request.method = method;
  request.keepHeaders = true;
  request.headers.push_back(std::string("User-Agent: ") + kBrowseUserAgent);
  request.maxBodyBytes = kMaxGenaAnswerBytes;
  request.connectTimeoutMs = options_.connectTimeoutMs;
  request.totalTimeoutMs = options_.requestTimeoutMs;
  return request;
}

// Servers reached from the same local address share one listener, which then stays until the
// destructor. A listener that fails to start is not stored, so the next subscription from that
// address tries again.
EventListener* ContentSubscriptions::ListenerFor(const std::string& localAddress) {
  auto found = listeners_.find(localAddress);
  if (found != listeners_.end()) return found->second.get();
  // The callback holds its own reference to the queue, so the listener's thread can post without
  // touching loop_.
  std::shared_ptr<PostQueue> queue = loop_->Queue();
  std::unique_ptr<EventListener> listener = EventListener::Start(
      localAddress, options_.listener, [this, queue, localAddress](ReceivedEvent event) {
        // On the listener's thread: over to the loop, where the subscriptions live. A loop
        // that has ended drops it; this object is still alive until the listener is joined.
        auto shared = std::make_shared<ReceivedEvent>(std::move(event));
        queue->Post([this, localAddress, shared] { OnEvent(localAddress, std::move(*shared)); });
      });
  EventListener* raw = listener.get();
  if (raw != nullptr) listeners_.emplace(localAddress, std::move(listener));
  return raw;
}

void ContentSubscriptions::ServerArrived(const EventedService& service) {
  if (stopping_ || ended_) return;
  if (service.eventSubURL.empty()) {
    Trace("events", "%s: no eventSubURL; its changes are seen when a folder is listed again",
          service.udn.c_str());
    return;
  }
  HttpUrl events, description;
  // The event URL must have a numeric IPv4 host that equals the description's host as text. The
  // ports may differ.
  if (!ParseHttpUrl(service.eventSubURL, &events) || !IsDottedIpv4(events.host) ||
      !ParseHttpUrl(service.location, &description) || description.host != events.host) {
    Trace("events", "%s: eventSubURL %s refused: not an http URL on the host of the description",
          service.udn.c_str(), service.eventSubURL.c_str());
    return;
  }
  auto known = servers_.find(service.udn);
  if (known != servers_.end()) {
    // Arrived again with a new description: the old subscription ends first.
    CancelWork(known->second);
    // Must precede the erase, because the UNSUBSCRIBE is built from the SID and URL kept in this
    // entry.
    DropSubscription(known->second, true);
    servers_.erase(known);
  }
  // Tested after the old entry is gone, so a server that arrives again does not count against
  // itself: with room for 4 and 4 known, 3 are left and it is taken.
  if (servers_.size() >= options_.maxServers) {
    Trace("events", "%s: not followed: %zu servers are already", service.udn.c_str(),
          servers_.size());
    return;
  }
  Server& server = servers_[service.udn];
  server.service = service;
  server.host = events.host;
  server.port = events.port;
  Subscribe(server);
}

// Starts a fresh subscription, for a new server or after a failed renewal. It does not reset
// afterLoss, which has to last until the first event of the new subscription.
void ContentSubscriptions::Subscribe(Server& server) {
  server.state = State::kSubscribing;
  server.sid.clear();
  server.initialSeen = false;
  server.early.clear();
  // The address this machine uses toward the server goes into the callback URL, since that is the
  // one the server can answer to.
  std::string local = LocalAddressToward(server.host, server.port);
  server.listener = local.empty() ? nullptr : ListenerFor(local);
  if (server.listener == nullptr) {
    StartPolling(server, "no local address or listener to take its events");
    return;
  }
  // A new key for each subscription: a late event that carries an older key finds no server and is
  // dropped.
  server.key = nextKey_++;
  // The listener must know the key before the request goes out, as the initial event can arrive
  // ahead of the answer.
  server.listener->Expect(server.key, server.host);
  HttpRequest request = Request(server.service.eventSubURL, "SUBSCRIBE");
  std::string callback = server.listener->CallbackUrl(server.key);
  request.headers.push_back("CALLBACK: <" + callback + ">");
  request.headers.push_back("NT: upnp:event");
  request.headers.push_back("TIMEOUT: Second-" + std::to_string(options_.requestedTimeoutSeconds));
  const std::string udn = server.service.udn;
  server.transfer = http_->Start(
      request, [this, udn](HttpResponse& response) { OnSubscribed(udn, false, response); });
  // Zero means that no transfer is running, so the key just registered is withdrawn and polling
  // takes over at once.
  if (server.transfer == 0) {
    DropSubscription(server, false);
    StartPolling(server, "SUBSCRIBE not started");
    return;
  }
  Trace("events", "%s: subscribing at %s, events to %s", udn.c_str(),
        server.service.eventSubURL.c_str(), callback.c_str());
}

// Takes the answer to a first SUBSCRIBE and to a renewal. A refused first request leads to
// polling, while a refused renewal leads to a new subscription.
void ContentSubscriptions::OnSubscribed(const std::string& udn, bool renewal,
                                        HttpResponse& response) {
  auto found = servers_.find(udn);
  if (found == servers_.end()) return;
  Server& server = found->second;
  // Cleared before anything else, because SchedulePoll does nothing while a transfer is noted and
  // polling may start further down.
  server.transfer = 0;
  if (stopping_) return;
  std::string sid = response.Header("SID");
  uint32_t granted = 0;
  std::string timeout = response.Header("TIMEOUT");
  // A server that names no TIMEOUT gets the one asked for.
  if (timeout.empty() || !ParseSubscriptionTimeout(timeout, &granted)) {
    granted = options_.requestedTimeoutSeconds;
  }
  // A renewal has to return the same SID; any other would not match the one that events are
  // checked against.
  bool accepted = response.outcome == kHttpOk && !sid.empty() && sid.size() <= 256 &&
                  (!renewal || sid == server.sid);
  if (!accepted) {
    Trace("events", "%s: %s refused at %s: %s (HTTP status %ld)", udn.c_str(),
          renewal ? "renewal" : "SUBSCRIBE", server.service.eventSubURL.c_str(),
          StateText(response), static_cast<long>(response.status));
    if (renewal) {
      // Subscribed afresh; what happened in between may be lost.
      DropSubscription(server, false);
      // Makes the first event of the new subscription report everything as changed, even with SEQ
      // 0, to cover events missed in between.
      server.afterLoss = true;
      Subscribe(server);
      return;
    }
    DropSubscription(server, false);
    StartPolling(server, "its SUBSCRIBE was refused");
    return;
  }
  // A renewal keeps the key, the SID and the expected SEQ, so only the next renewal has to be set.
  if (renewal) {
    Trace("events", "%s: renewed %s for %u s", udn.c_str(), sid.c_str(), granted);
    ScheduleRenewal(server, granted);
    return;
  }
  server.sid = sid;
  server.state = State::kSubscribed;
  server.listener->SetSid(server.key, sid);
  Trace("events", "%s: subscribed, %s for %u s", udn.c_str(), sid.c_str(), granted);
  ScheduleRenewal(server, granted);
  server.initialTimer = loop_->AddTimer(options_.initialEventWaitMs, [this, udn] {
    auto silent = servers_.find(udn);
    if (silent == servers_.end()) return;
    // This timer has fired, so its id is forgotten before CancelWork could try to remove it.
    silent->second.initialTimer = kNoTimer;
    if (silent->second.initialSeen) return;
    Trace("events", "%s: no initial event within %u ms", udn.c_str(), options_.initialEventWaitMs);
    CancelWork(silent->second);
    DropSubscription(silent->second, true);
    StartPolling(silent->second, "its subscription sent no initial event");
  });
  std::vector<ReceivedEvent> early;
  // Taken out of the server first, because TakeEvent can call the sink and the sink may remove
  // servers. For the same reason each round looks the server up again instead of using the
  // reference.
  early.swap(server.early);
  for (const ReceivedEvent& event : early) {
    auto still = servers_.find(udn);
    if (still == servers_.end() || still->second.state != State::kSubscribed) break;
    // The SID could not be checked when the event was parked, as the answer that names it had not
    // come yet.
    if (event.sid != still->second.sid) {
      Trace("events", "%s: NOTIFY from %s dropped: unknown SID %s", udn.c_str(),
            event.sender.c_str(), event.sid.c_str());
      continue;
    }
    TakeEvent(still->second, event);
  }
}

// Renews after half the granted time: 1800 s gives 1800 * 500 = 900000 ms, or 15 minutes. The
// product is taken in 64 bits because it would overflow 32 bits above 8589934 s. A grant of 0 is
// lifted to minRenewMs, and the upper limit is about 24.8 days.
void ContentSubscriptions::ScheduleRenewal(Server& server, uint32_t grantedSeconds) {
  if (server.renewTimer != kNoTimer) loop_->RemoveTimer(server.renewTimer);
  uint64_t delay = static_cast<uint64_t>(grantedSeconds) * 500u;  // half the granted time
  if (delay < options_.minRenewMs) delay = options_.minRenewMs;
  if (delay > 0x7fffffffu) delay = 0x7fffffffu;
  const std::string udn = server.service.udn;
  server.renewTimer = loop_->AddTimer(static_cast<uint32_t>(delay), [this, udn] { Renew(udn); });
}

void ContentSubscriptions::Renew(const std::string& udn) {
  auto found = servers_.find(udn);
  if (found == servers_.end()) return;
  Server& server = found->second;
  server.renewTimer = kNoTimer;
  if (stopping_ || server.state != State::kSubscribed || server.transfer != 0) return;
  HttpRequest request = Request(server.service.eventSubURL, "SUBSCRIBE");
  // A renewal names the SID and leaves out CALLBACK and NT, which in GENA belong to a new
  // subscription.
  request.headers.push_back("SID: " + server.sid);
  request.headers.push_back("TIMEOUT: Second-" + std::to_string(options_.requestedTimeoutSeconds));
  server.transfer = http_->Start(
      request, [this, udn](HttpResponse& response) { OnSubscribed(udn, true, response); });
  if (server.transfer == 0) {
    // A blank answer has no SID, so OnSubscribed handles it as a refused renewal and subscribes
    // afresh.
    HttpResponse failed;
    OnSubscribed(udn, true, failed);
  }
}

// Ends the subscription but leaves state, transfer and the poll timer alone; the caller cancels
// those or sets the next state.
void ContentSubscriptions::DropSubscription(Server& server, bool unsubscribe) {
  if (server.listener != nullptr && server.key != 0) server.listener->Forget(server.key);
  server.key = 0;
  if (server.renewTimer != kNoTimer) loop_->RemoveTimer(server.renewTimer);
  server.renewTimer = kNoTimer;
  if (server.initialTimer != kNoTimer) loop_->RemoveTimer(server.initialTimer);
  server.initialTimer = kNoTimer;
  // Without a SID there is nothing to unsubscribe, for instance when the SUBSCRIBE has not been
  // answered.
  if (unsubscribe && !server.sid.empty() && !stopping_) {
    HttpRequest request = Request(server.service.eventSubURL, "UNSUBSCRIBE");
    request.headers.push_back("SID: " + server.sid);
    std::string udn = server.service.udn;
    // The completion comes later than Start's return, so it can find its own id here.
    auto own = std::make_shared<HttpTransfers::TransferId>(0);
    HttpTransfers::TransferId id = http_->Start(request, [this, udn, own](HttpResponse& response) {
      Trace("events", "%s: unsubscribed (%s, HTTP status %ld)", udn.c_str(),
            HttpOutcomeText(response.outcome), static_cast<long>(response.status));
      unsubscribing_.erase(*own);
      if (unsubscribing_.empty()) CallEndWaiters();
    });
    if (id != 0) {
      *own = id;
      // Tracked here and not in the server, because callers may erase the server right after this.
      // The last completion releases those waiting in EndAll.
      unsubscribing_.insert(id);
      Trace("events", "%s: unsubscribing %s", udn.c_str(), server.sid.c_str());
    }
  }
  server.sid.clear();
  server.early.clear();
}

void ContentSubscriptions::StartPolling(Server& server, const char* why) {
  server.state = State::kPolling;
  server.sid.clear();
  Trace("events", "%s: polled by GetSystemUpdateID every %u s while a folder of it is watched: %s",
        server.service.udn.c_str(), options_.pollIntervalMs / 1000, why);
  // An unwatched server is not polled now; SetWatched starts it when one of its folders is
  // watched.
  if (watched_.count(server.service.udn) != 0) SchedulePoll(server, 0);
}

// Keeps at most one poll pending per server: a call while a timer or transfer exists does nothing,
// and OnPolled sets the next one.
void ContentSubscriptions::SchedulePoll(Server& server, uint32_t delayMs) {
  if (stopping_ || server.pollTimer != kNoTimer || server.transfer != 0) return;
  const std::string udn = server.service.udn;
  server.pollTimer = loop_->AddTimer(delayMs, [this, udn] { Poll(udn); });
}

void ContentSubscriptions::Poll(const std::string& udn) {
  auto found = servers_.find(udn);
  if (found == servers_.end()) return;
  Server& server = found->second;
  server.pollTimer = kNoTimer;
  // Tested again when the timer fires, since the state or the watched set may have changed after
  // it was set.
  if (stopping_ || server.state != State::kPolling || watched_.count(udn) == 0) return;
  if (server.service.controlURL.empty()) return;
  HttpRequest request = Request(server.service.controlURL, nullptr);
  request.post = true;
  request.keepHeaders = false;
  request.maxBodyBytes = kMaxUpdateIdAnswerBytes;
  request.body = BuildGetSystemUpdateIdBody(server.service.serviceType);
  request.headers.push_back("SOAPACTION: " + GetSystemUpdateIdAction(server.service.serviceType));
  request.headers.push_back(std::string("Content-Type: ") + kSoapContentType);
  server.transfer =
      http_->Start(request, [this, udn](HttpResponse& response) { OnPolled(udn, response); });
  // No completion will come for a poll that did not start, so the next attempt is set here.
  if (server.transfer == 0) SchedulePoll(server, options_.pollIntervalMs);
}

void ContentSubscriptions::OnPolled(const std::string& udn, HttpResponse& response) {
  auto found = servers_.find(udn);
  if (found == servers_.end()) return;
  Server& server = found->second;
  server.transfer = 0;
  if (stopping_) return;
  uint32_t id = 0;
  if (response.outcome != kHttpOk || !ParseGetSystemUpdateIdAnswer(response.body, &id)) {
    Trace("events", "%s: GetSystemUpdateID failed: %s (HTTP status %ld)", udn.c_str(),
          response.outcome == kHttpOk ? "unreadable answer" : HttpOutcomeText(response.outcome),
          static_cast<long>(response.status));
  } else {
    // The first known id only sets the baseline: 40 reports nothing, a second 40 nothing, then 41
    // reports a change. Any difference counts, so a server whose counter starts over at a lower
    // number is noticed too.
    bool moved = server.haveUpdateId && id != server.systemUpdateId;
    server.haveUpdateId = true;
    server.systemUpdateId = id;
    if (moved) {
      Trace("events", "%s: polled SystemUpdateID %u: everything may have changed", udn.c_str(), id);
      ContentChange change;
      change.udn = udn;
      change.everything = true;
      Report(server, std::move(change));
    }
  }
  // The sink may have removed the server during Report, so it is looked up again. Polling goes on
  // after a failed answer as well.
  auto still = servers_.find(udn);
  if (still != servers_.end() && watched_.count(udn) != 0) {
    SchedulePoll(still->second, options_.pollIntervalMs);
  }
}

// Replaces the whole set. Only polled servers are affected; subscribed ones report whether watched
// or not. A poll already under way is not cancelled, but OnPolled sets no further one for an
// unwatched server.
void ContentSubscriptions::SetWatched(std::set<std::string> udns) {
  watched_ = std::move(udns);
  for (auto& [udn, server] : servers_) {
    if (server.state != State::kPolling) continue;
    if (watched_.count(udn) != 0) {
      SchedulePoll(server, 0);
    } else if (server.pollTimer != kNoTimer) {
      loop_->RemoveTimer(server.pollTimer);
      server.pollTimer = kNoTimer;
    }
  }
}

ContentSubscriptions::Server* ContentSubscriptions::ServerOfKey(uint64_t key) {
  for (auto& [udn, server] : servers_) {
    if (server.key == key) return &server;
  }
  return nullptr;
}

void ContentSubscriptions::OnEvent(const std::string& localAddress, ReceivedEvent event) {
  auto listener = listeners_.find(localAddress);
  // Told to the listener before any check, so events that are dropped below are counted as handled
  // too.
  if (listener != listeners_.end()) listener->second->EventHandled();
  Server* server = ServerOfKey(event.subscription);
  if (server == nullptr || stopping_) return;
  if (server->state == State::kSubscribing) {
    // A ninth early event is dropped. Its missing SEQ then shows as a gap at the next event, which
    // reports everything as changed.
    if (server->early.size() < kMaxEarlyEvents) server->early.push_back(std::move(event));
    return;
  }
  if (event.sid != server->sid) {
    Trace("events", "%s: NOTIFY from %s dropped: unknown SID %s", server->service.udn.c_str(),
          event.sender.c_str(), event.sid.c_str());
    return;
  }
  TakeEvent(*server, event);
}

// Checks the event's place in the sequence, then turns its body into at most one report. A first
// event with SEQ 0 reports nothing unless a subscription was lost before it.
void ContentSubscriptions::TakeEvent(Server& server, const ReceivedEvent& event) {
  const char* udn = server.service.udn.c_str();
  bool gap = false;
  if (!server.initialSeen) {
    server.initialSeen = true;
    if (server.initialTimer != kNoTimer) loop_->RemoveTimer(server.initialTimer);
    server.initialTimer = kNoTimer;
    gap = event.seq != 0 || server.afterLoss;
    server.afterLoss = false;
  } else if (event.seq != server.nextSeq) {
    // Behind the expected key (within half the key space): old or repeated.
    uint32_t behind = server.nextSeq - event.seq;
    // With 7 expected, SEQ 5 is 2 behind and dropped. SEQ 9 gives 7 - 9, which wraps to 0xfffffffe
    // and counts as a gap ahead. A later SEQ 0 is also a gap, as the server has begun counting
    // again.
    if (behind < 0x80000000u && event.seq != 0) {
      Trace("events", "%s: event SEQ %u dropped: expected %u", udn, event.seq, server.nextSeq);
      return;
    }
    gap = true;
  }
  uint32_t expected = server.nextSeq;
  server.nextSeq = NextEventKey(event.seq);
  const ContentEventBody& body = event.body;
  // Worked out before the stored id is overwritten below; afterwards the two would be equal.
  bool moved =
      body.hasSystemUpdateId && server.haveUpdateId && body.systemUpdateId != server.systemUpdateId;
  bool initial = event.seq == 0 && !gap;
  if (body.hasSystemUpdateId) {
    server.haveUpdateId = true;
    server.systemUpdateId = body.systemUpdateId;
  }
  ContentChange change;
  change.udn = server.service.udn;
  // A gap outranks the named containers, because the missed events may have named others.
  if (gap) {
    Trace("events", "%s: event SEQ %u after %u expected: everything may have changed", udn,
          event.seq, expected);
    change.everything = true;
  } else if (initial) {
    Trace("events", "%s: initial event (SystemUpdateID %u)", udn, server.systemUpdateId);
    return;
  } else if (body.tooManyContainers) {
    Trace("events", "%s: event SEQ %u names more than %zu containers: everything may have changed",
          udn, event.seq, kMaxNamedContainers);
    change.everything = true;
  } else if (body.hasContainerUpdateIds && !body.containers.empty()) {
    std::string named;
    for (const std::string& id : body.containers) {
      // Shortens the trace line only; the report carries all the containers.
      if (named.size() > 200) {
        named += " ...";
        break;
      }
      named += named.empty() ? id : " " + id;
    }
    Trace("events", "%s: event SEQ %u: containers %s changed", udn, event.seq, named.c_str());
    change.containers = body.containers;
  } else if (moved) {
    Trace("events", "%s: event SEQ %u: SystemUpdateID %u, everything may have changed", udn,
          event.seq, server.systemUpdateId);
    change.everything = true;
  } else {
    Trace("events", "%s: event SEQ %u: nothing of ours changed", udn, event.seq);
    return;
  }
  // Comes last because the sink may remove this server, after which the reference must not be
  // used.
  Report(server, std::move(change));
}

void ContentSubscriptions::Report(const Server& server, ContentChange change) {
  (void)server;
  if (sink_) sink_(change);
}

// Stops the transfer and all three timers but keeps the SID and the listener's key, so
// DropSubscription can still unsubscribe afterwards.
void ContentSubscriptions::CancelWork(Server& server) {
  if (server.transfer != 0) http_->Cancel(server.transfer);
  server.transfer = 0;
  for (TimerId* timer : {&server.renewTimer, &server.initialTimer, &server.pollTimer}) {
    if (*timer != kNoTimer) loop_->RemoveTimer(*timer);
    *timer = kNoTimer;
  }
}

void ContentSubscriptions::ServerLeft(const std::string& udn) {
  auto found = servers_.find(udn);
  if (found == servers_.end()) return;
  CancelWork(found->second);
  DropSubscription(found->second, true);
  // EndAll passes the key of this very entry as udn, so udn must not be read after the erase.
  servers_.erase(found);
}

// From here on ServerArrived takes no servers. done runs at once when no UNSUBSCRIBE is under way,
// otherwise after the last one has completed.
void ContentSubscriptions::EndAll(std::function<void()> done) {
  ended_ = true;
  while (!servers_.empty()) ServerLeft(servers_.begin()->first);
  if (done) endWaiters_.push_back(std::move(done));
  if (unsubscribing_.empty()) CallEndWaiters();
}

void ContentSubscriptions::CallEndWaiters() {
  std::vector<std::function<void()>> waiters;
  // Swapped out first, so each waiter runs once and one that adds another does not disturb the
  // loop.
  waiters.swap(endWaiters_);
  for (auto& waiter : waiters) waiter();
}

namespace {

// What a thread waiting for the end of the subscriptions shares with the loop's task.
struct EndWait {
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex and set once the end is reached, so a finish that comes before the wait
  // begins is not missed.
  bool done = false;
};

}  // namespace

// Also true when the loop already follows changes; the sink and options given here are then not
// used.
bool FollowContentChanges(EventLoop* loop, ContentChangeSink sink,
                          const ContentEventOptions& options) {
  return ContentSubscriptions::Enable(LoopCoreOf(loop), std::move(sink), options) != nullptr;
}

void WatchContentOf(EventLoop* loop, std::set<std::string> udns) {
  auto shared = std::make_shared<std::set<std::string>>(std::move(udns));
  PostToEventLoop(loop, [loop, shared] {
    // Looked up when the task runs, not when it is posted. Without subscriptions on the loop the
    // set is simply dropped.
    if (ContentSubscriptions* subscriptions = ContentSubscriptions::Find(LoopCoreOf(loop))) {
      subscriptions->SetWatched(std::move(*shared));
    }
  });
}

// Blocks the caller for up to waitMs and does not tell whether the time ran out. It must not be
// called on the loop's own thread, which has to stay free to complete the UNSUBSCRIBEs.
void EndContentSubscriptions(EventLoop* loop, uint32_t waitMs) {
  // Shared, because the loop's task may still call finish after this function has timed out and
  // returned.
  auto wait = std::make_shared<EndWait>();
  auto finish = [wait] {
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->done = true;
    wait->changed.notify_all();
  };
  bool posted = PostToEventLoop(loop, [loop, finish] {
    ContentSubscriptions* subscriptions = ContentSubscriptions::Find(LoopCoreOf(loop));
    if (subscriptions == nullptr) {
      finish();
      return;
    }
    subscriptions->EndAll(finish);
  });
  // A task that was not posted never calls finish, so waiting would only use up the whole time.
  if (!posted) return;
  std::unique_lock<std::mutex> lock(wait->mutex);
  wait->changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return wait->done; });
}

}  // namespace lumenhall
