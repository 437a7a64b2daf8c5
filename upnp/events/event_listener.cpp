/*
 * Runs a small HTTP server on one local address that takes NOTIFY requests and hands their parsed
 * events to a handler. A subscription's number is registered with Expect, appears in the callback
 * URL, is tied to a SID by SetSid and ends with Forget. For each request CheckHead judges the
 * head, OnRequest gathers the body, and Finish parses it, checks the subscription again and calls
 * the handler on libmicrohttpd's thread. Whoever receives an event must call EventHandled, or the
 * waiting count stays up and later events are refused. mutex_ guards the expected subscriptions
 * and the counts, which that thread shares with the callers.
 */
#include "upnp/events/event_listener.h"

#include <microhttpd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/ascii.h"
#include "platform/socket_api.h"
#include "platform/trace.h"
#include "upnp/events/gena.h"

namespace lumenhall {

namespace {

constexpr char kEventPathPrefix[] = "/event/";
// Header bytes one connection may hold (libmicrohttpd's own buffer for the request head).
constexpr size_t kConnectionMemoryBytes = 16 * 1024;
// Refusals of one kind are traced the first few times, then once in a while, so that a flood
// cannot fill the trace.
constexpr size_t kTracedRefusals = 8;
constexpr size_t kRefusalTraceEvery = 100;

// The dotted form matters: CheckHead compares it as text with the host given to Expect. A client
// that is not IPv4 gives an empty string, which matches no host.
std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr || info->client_addr->sa_family != AF_INET) {
    return std::string();
  }
  const auto* address = reinterpret_cast<const sockaddr_in*>(info->client_addr);
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) return std::string();
  return text;
}

std::string HeaderValue(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value == nullptr ? std::string() : std::string(TrimSpace(value));
}

bool SubscriptionOfPath(const char* url, uint64_t* subscription) {
  size_t prefix = std::strlen(kEventPathPrefix);
  if (url == nullptr || std::strncmp(url, kEventPathPrefix, prefix) != 0) return false;
  // Reads back what CallbackUrl wrote: "/event/7" gives 7. Zero is refused because it stands for
  // no subscription.
  return ParseDecimal(url + prefix, UINT64_MAX / 2, subscription) && *subscription != 0;
}

MHD_Result Answer(MHD_Connection* connection, unsigned status) {
  MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
  if (response == nullptr) return MHD_NO;
  // A refusal may go out before the body has been read, so the connection is closed and not kept
  // for another request.
  if (status != MHD_HTTP_OK) MHD_add_response_header(response, "Connection", "close");
  MHD_Result queued = MHD_queue_response(connection, status, response);
  // Drops only our reference; the queued response holds its own until it has been sent.
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

// What one request has shown so far.
struct EventListener::Request {
  std::string sender;
  std::string path;
  uint64_t subscription = 0;
  std::string sid;
  uint32_t seq = 0;
  std::string body;
  // Once set, the rest of the body is read and dropped, and Finish answers with the refusal.
  bool tooLarge = false;
  unsigned refusal = 0;  // the status it was refused with, once it was
};

// The plain functions libmicrohttpd calls; self is the listener that Start passed with each of
// them.
struct ListenerCallbacks {
  // libmicrohttpd's own refusals (malformed requests, limits): one trace line each, as ours.
  static void OnLog(void* self, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = 0;
    auto* listener = static_cast<EventListener*>(self);
    Trace("events", "listener on %s: %s", listener->Address().c_str(), text);
  }

  static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url,
                              const char* method, const char*, const char* data, size_t* size,
                              void** state) {
    auto* listener = static_cast<EventListener*>(self);
    auto* request = static_cast<EventListener::Request*>(*state);
    // libmicrohttpd calls this several times per request: first with the head alone, then with
    // pieces of the body, and last with a size of 0. The state pointer is null only in the first
    // call and carries the Request through the others.
    if (request == nullptr) {
      request = new EventListener::Request();
      *state = request;
      unsigned refusal = listener->CheckHead(connection, url, method, request);
      if (refusal != 0) {
        request->refusal = refusal;
        return Answer(connection, refusal);
      }
      return MHD_YES;
    }
    if (*size > 0) {
      if (!request->tooLarge) {
        // The body never grows past the limit, so the subtraction cannot wrap. With 65000 bytes
        // held, a piece of 536 still fits and one of 537 does not. Setting the size to 0 below
        // reports the piece as consumed, whether it was kept or dropped.
        if (*size > kMaxEventBodyBytes - request->body.size()) {
          request->tooLarge = true;
          request->body.clear();
        } else {
          request->body.append(data, *size);
        }
      }
      *size = 0;
      return MHD_YES;
    }
    if (request->refusal != 0) return MHD_YES;  // answered already
    return Answer(connection, listener->Finish(request));
  }

  // Runs however the request ended, also when the client broke off, so the Request is freed here
  // and nowhere else.
  static void OnCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<EventListener::Request*>(*state);
    *state = nullptr;
  }
};

std::unique_ptr<EventListener> EventListener::Start(const std::string& localAddress,
                                                    const ListenerLimits& limits, Handler handler) {
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = 0;  // the system picks
  if (inet_pton(AF_INET, localAddress.c_str(), &bound.sin_addr) != 1) return nullptr;
  std::unique_ptr<EventListener> listener(
      new EventListener(localAddress, limits, std::move(handler)));
  // The options are variadic, so each value must have exactly the type libmicrohttpd reads:
  // unsigned for the limits and the timeout, size_t for the memory limit. The raw listener pointer
  // stays valid when the unique_ptr is returned, because the object itself does not move.
  listener->daemon_ = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
      &ListenerCallbacks::OnRequest, listener.get(), MHD_OPTION_EXTERNAL_LOGGER,
      &ListenerCallbacks::OnLog, listener.get(), MHD_OPTION_SOCK_ADDR,
      reinterpret_cast<const sockaddr*>(&bound), MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(limits.connections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      static_cast<unsigned>(limits.connectionsPerHost), MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(limits.connectionSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      kConnectionMemoryBytes, MHD_OPTION_NOTIFY_COMPLETED, &ListenerCallbacks::OnCompleted,
      listener.get(), MHD_OPTION_END);
  if (listener->daemon_ == nullptr) {
    Trace("events", "listener on %s not started", localAddress.c_str());
    return nullptr;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(listener->daemon_, MHD_DAEMON_INFO_BIND_PORT);
  listener->port_ = info == nullptr ? 0 : info->port;
  // The daemon already runs at this point; the listener's destructor stops it on this return.
  if (listener->port_ == 0) return nullptr;
  Trace("events", "listening for events on %s:%u", localAddress.c_str(),
        static_cast<unsigned>(listener->port_));
  return listener;
}

EventListener::EventListener(std::string address, const ListenerLimits& limits, Handler handler)
    : address_(std::move(address)), limits_(limits), handler_(std::move(handler)) {}

EventListener::~EventListener() {
  // Waits for the daemon's thread to end, so no callback runs once the members are destroyed. For
  // the same reason the listener must not be destroyed from inside its handler, nor with mutex_
  // held.
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
}

std::string EventListener::CallbackUrl(uint64_t subscription) const {
  return "http://" + address_ + ":" + std::to_string(port_) + kEventPathPrefix +
         std::to_string(subscription);
}

void EventListener::Expect(uint64_t subscription, const std::string& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The SID starts empty, because the first event can overtake the answer to the SUBSCRIBE. Until
  // SetSid is called, a SID from the right host is accepted whatever it says. Registering a number
  // again resets its SID.
  expected_[subscription] = Expected{host, std::string()};
}

void EventListener::SetSid(uint64_t subscription, const std::string& sid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = expected_.find(subscription);
  // Does nothing if the subscription was forgotten in the meantime.
  if (found != expected_.end()) found->second.sid = sid;
}

void EventListener::Forget(uint64_t subscription) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An event that has already passed the check in Finish can still reach the handler after this,
  // so its receiver must expect numbers it no longer knows.
  expected_.erase(subscription);
}

void EventListener::EventHandled() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Gives back the place Finish took; the test keeps a surplus call from wrapping the count.
  if (pending_ > 0) --pending_;
}

size_t EventListener::RefusedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refused_;
}

void EventListener::NoteRefusal(const Request& request, unsigned status, const char* why) {
  size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count = ++refused_;
  }
  // Traces refusals 1 to 8, then 100, 200 and so on. The count is one per listener, shared by all
  // reasons. Tracing happens after the lock is released, so it does not hold up other users of
  // mutex_.
  if (count <= kTracedRefusals || count % kRefusalTraceEvery == 0) {
    Trace("events", "%s: NOTIFY %s refused (HTTP %u): %s (%zu refused so far)",
          request.sender.empty() ? "?" : request.sender.c_str(), request.path.c_str(), status, why,
          count);
  }
}

unsigned EventListener::CheckHead(MHD_Connection* connection, const char* url, const char* method,
                                  Request* request) {
  request->sender = ClientAddress(connection);
  request->path = url == nullptr ? std::string() : std::string(url).substr(0, 64);
  if (method == nullptr || std::strcmp(method, "NOTIFY") != 0) {
    NoteRefusal(*request, MHD_HTTP_METHOD_NOT_ALLOWED, "not a NOTIFY");
    return MHD_HTTP_METHOD_NOT_ALLOWED;
  }
  if (!SubscriptionOfPath(url, &request->subscription)) {
    NoteRefusal(*request, MHD_HTTP_NOT_FOUND, "no such callback");
    return MHD_HTTP_NOT_FOUND;
  }
  // A copy taken under the lock lets the remaining checks, and NoteRefusal with its own locking,
  // run without it. An empty host marks a number that was not found.
  Expected expected;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = expected_.find(request->subscription);
    if (found == expected_.end()) {
      expected.host.clear();
    } else {
      expected = found->second;
    }
  }
  if (expected.host.empty()) {
    NoteRefusal(*request, MHD_HTTP_PRECONDITION_FAILED, "no such subscription (ended or unknown)");
    return MHD_HTTP_PRECONDITION_FAILED;
  }
  if (request->sender != expected.host) {
    NoteRefusal(*request, MHD_HTTP_FORBIDDEN, "not the host the subscription was made to");
    return MHD_HTTP_FORBIDDEN;
  }
  request->sid = HeaderValue(connection, "SID");
  // HeaderValue gives an empty string for a missing header, so missing and wrong values fail
  // alike.
  if (!EqualsIgnoreCase(HeaderValue(connection, "NT"), "upnp:event") ||
      !EqualsIgnoreCase(HeaderValue(connection, "NTS"), "upnp:propchange") ||
      request->sid.empty()) {
    NoteRefusal(*request, MHD_HTTP_PRECONDITION_FAILED, "NT, NTS or SID missing or wrong");
    return MHD_HTTP_PRECONDITION_FAILED;
  }
  if (!expected.sid.empty() && request->sid != expected.sid) {
    NoteRefusal(*request, MHD_HTTP_PRECONDITION_FAILED, "unknown SID");
    return MHD_HTTP_PRECONDITION_FAILED;
  }
  if (!ParseEventKey(HeaderValue(connection, "SEQ"), &request->seq)) {
    NoteRefusal(*request, MHD_HTTP_BAD_REQUEST, "no readable SEQ");
    return MHD_HTTP_BAD_REQUEST;
  }
  uint64_t length = 0;
  std::string lengthText = HeaderValue(connection, "Content-Length");
  // Only an early way out for a declared size. A body without a readable Content-Length passes
  // here and is measured by OnRequest as it arrives.
  if (!lengthText.empty() && ParseDecimal(lengthText, UINT64_MAX / 2, &length) &&
      length > kMaxEventBodyBytes) {
    NoteRefusal(*request, MHD_HTTP_CONTENT_TOO_LARGE, "body too large");
    return MHD_HTTP_CONTENT_TOO_LARGE;
  }
  return 0;
}

unsigned EventListener::Finish(Request* request) {
  if (request->tooLarge) {
    NoteRefusal(*request, MHD_HTTP_CONTENT_TOO_LARGE, "body too large");
    return MHD_HTTP_CONTENT_TOO_LARGE;
  }
  ReceivedEvent event;
  // Parsing comes before the lock, so a large body does not block Expect, SetSid or Forget.
  XmlStatus status = ParseContentEventBody(request->body, &event.body);
  if (status != XmlStatus::kOk) {
    const char* why = status == XmlStatus::kDoctype    ? "body with a DOCTYPE"
                      : status == XmlStatus::kTooDeep  ? "body nested too deep"
                      : status == XmlStatus::kTooLarge ? "body too large"
                                                       : "body is no property set";
    NoteRefusal(*request, MHD_HTTP_BAD_REQUEST, why);
    return MHD_HTTP_BAD_REQUEST;
  }
  unsigned refusal = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The subscription may have ended while the body came.
    auto found = expected_.find(request->subscription);
    if (found == expected_.end() ||
        (!found->second.sid.empty() && found->second.sid != request->sid)) {
      refusal = MHD_HTTP_PRECONDITION_FAILED;
    } else if (pending_ >= limits_.pendingEvents) {
      refusal = MHD_HTTP_SERVICE_UNAVAILABLE;
    } else {
      // The place is taken under the same lock as the limit check, so the count cannot pass
      // pendingEvents.
      ++pending_;
    }
  }
  // NoteRefusal locks mutex_ itself, so the refusal is only remembered above and reported once the
  // lock is gone.
  if (refusal != 0) {
    NoteRefusal(*request, refusal,
                refusal == MHD_HTTP_SERVICE_UNAVAILABLE ? "too many events waiting"
                                                        : "no such subscription (ended)");
    return refusal;
  }
  event.subscription = request->subscription;
  event.sid = request->sid;
  event.seq = request->seq;
  event.sender = request->sender;
  // Called without the lock, so the handler may call EventHandled or Forget directly. The sender
  // gets its 200 only after the handler returns, so a slow handler delays the answer.
  handler_(std::move(event));
  return MHD_HTTP_OK;
}

}  // namespace lumenhall
