/*
 * Runs HTTP requests on the event loop without blocking it. Start sets up a libcurl easy handle
 * and adds it to the shared multi handle; from then on libcurl says which sockets and which timer
 * it wants, and OnSocket and OnTimer pass that on to the loop. Readiness and time-outs come back
 * through Act, which then collects finished transfers and hands each one to Finish. The transfer
 * map owns the open requests: a transfer leaves the map and the multi handle before its easy
 * handle is freed, and its completion runs last.
 */
#include "upnp/net/http_transfers.h"

#include <mutex>

#include "platform/ascii.h"
#include "platform/http/curl_global.h"
#include "upnp/net/poller.h"

namespace lumenhall {

namespace {

// Identifies the loop's instance among the loop's attachments.
const char kHttpTransfersKey = 0;

}  // namespace

struct HttpTransfers::Transfer {
  TransferId id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // libcurl keeps a pointer to the POST body rather than a copy, so the bytes must live as long as
  // the easy handle.
  std::string requestBody;
  size_t maxBodyBytes = 0;
  // Never exceeds maxBodyBytes, which keeps the subtraction in OnBody from wrapping.
  size_t received = 0;
  std::function<bool(const char*, size_t)> bodySink;
  bool tooLarge = false;
  bool refused = false;
  std::string body;
  bool keepHeaders = false;
  size_t headerBytes = 0;
  std::vector<std::string> answerHeaders;
  Completion completion;

  ~Transfer() {
    // The easy handle goes first because it still refers to the header list.
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headers != nullptr) curl_slist_free_all(headers);
  }
};

const char* HttpOutcomeText(HttpOutcome outcome) {
  switch (outcome) {
    case kHttpOk:
      return "answered";
    case kHttpStatus:
      return "HTTP error status";
    case kHttpTimedOut:
      return "time-out";
    case kHttpTooLarge:
      return "answer too large";
    case kHttpFailed:
      return "connection failed or not HTTP";
    case kHttpStopped:
      return "stopped";
  }
  return "unknown outcome";
}

std::string HttpResponse::Header(const std::string& name) const {
  for (const std::string& line : headers) {
    // Only the first colon splits the line, so values may hold colons: in "SID: uuid:1 " the colon
    // is at 3, start is 5 and end is 10, which gives the six characters "uuid:1".
    size_t colon = line.find(':');
    if (colon == std::string::npos || !EqualsIgnoreCase(line.substr(0, colon), name)) continue;
    size_t start = line.find_first_not_of(" \t", colon + 1);
    if (start == std::string::npos) return std::string();
    size_t end = line.find_last_not_of(" \t");
    return line.substr(start, end + 1 - start);
  }
  return std::string();
}

HttpTransfers* HttpTransfers::ForLoop(LoopCore* loop) {
  if (loop == nullptr) return nullptr;
  if (LoopAttachment* found = loop->FindAttachment(&kHttpTransfersKey)) {
    return static_cast<HttpTransfers*>(found);
  }
  std::unique_ptr<HttpTransfers> made(new HttpTransfers(loop));
  // A half-made instance is not attached, so a later call tries again.
  if (made->multi_ == nullptr) return nullptr;
  return static_cast<HttpTransfers*>(loop->Attach(std::move(made), &kHttpTransfersKey));
}

HttpTransfers::HttpTransfers(LoopCore* loop) : loop_(loop) {
  EnsureCurlGlobalInit();
  multi_ = curl_multi_init();
  if (multi_ == nullptr) return;
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &HttpTransfers::OnSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &HttpTransfers::OnTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

HttpTransfers::~HttpTransfers() {
  // Whoever still has a request open hears that the loop stopped; a completion may start
  // nothing new that outlives this (Start refuses once the loop is stopping).
  while (!transfers_.empty()) {
    // The map is read afresh on each turn because a completion may Cancel other requests and so
    // change it.
    std::unique_ptr<Transfer> transfer = std::move(transfers_.begin()->second);
    transfers_.erase(transfers_.begin());
    curl_multi_remove_handle(multi_, transfer->easy);
    HttpResponse response;
    response.outcome = kHttpStopped;
    Completion completion = std::move(transfer->completion);
    transfer.reset();
    completion(response);
  }
  curl_multi_cleanup(multi_);
  // Comes after the multi cleanup, since libcurl may still use the socket and timer callbacks
  // until then; the loop must therefore outlive this object.
  if (timer_ != kNoTimer) loop_->RemoveTimer(timer_);
}

HttpTransfers::TransferId HttpTransfers::Start(const HttpRequest& request, Completion completion) {
  if (loop_->Stopping()) return 0;
  auto transfer = std::make_unique<Transfer>();
  transfer->easy = curl_easy_init();
  if (transfer->easy == nullptr) return 0;
  CURL* easy = transfer->easy;
  // Ids start at 1, which leaves 0 free to mean that nothing was started.
  transfer->id = nextId_++;
  transfer->maxBodyBytes = request.maxBodyBytes;
  transfer->bodySink = request.bodySink;
  transfer->completion = std::move(completion);

  // libcurl copies string options such as this one, so the caller's request need not outlive
  // Start.
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Never through a proxy from the environment: requests go only where the device said.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutMs));
  // Ends the transfer early when the server announces too large a length; OnBody counts the bytes
  // for answers that announce none.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfers::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  // Lets CollectDone get from an easy handle back to its Transfer. The pointer stays good when the
  // unique_ptr moves into the map, as the object itself does not move.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  if (!request.method.empty()) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.keepHeaders) {
    transfer->keepHeaders = true;
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfers::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  }
  if (request.post) {
    transfer->requestBody = request.body;
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->requestBody.data());
    // With an explicit size libcurl does not look for a terminating zero, so the body may contain
    // zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(transfer->requestBody.size()));
  }
  for (const std::string& line : request.headers) {
    transfer->headers = curl_slist_append(transfer->headers, line.c_str());
  }
  // No "Expect: 100-continue" round trip, which some servers never answer.
  transfer->headers = curl_slist_append(transfer->headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

  TransferId id = transfer->id;
  Transfer* raw = transfer.get();
  transfers_.emplace(id, std::move(transfer));
  // Adding the handle only makes libcurl ask for a timer through OnTimer; the transfer itself
  // advances from the loop, so the completion cannot run inside Start.
  if (curl_multi_add_handle(multi_, raw->easy) != CURLM_OK) {
    transfers_.erase(id);
    return 0;
  }
  return id;
}

void HttpTransfers::Cancel(TransferId id) {
  auto found = transfers_.find(id);
  if (found == transfers_.end()) return;
  // Held in a local so that the easy handle is freed only after it has left the multi handle.
  std::unique_ptr<Transfer> transfer = std::move(found->second);
  transfers_.erase(found);
  curl_multi_remove_handle(multi_, transfer->easy);
}

int HttpTransfers::OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
  auto* transfers = static_cast<HttpTransfers*>(self);
  if (what == CURL_POLL_REMOVE) {
    transfers->loop_->Unwatch(socket);
    return 0;
  }
  uint32_t events = 0;
  if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= kPollReadable;
  if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= kPollWritable;
  transfers->loop_->Watch(socket, events, [transfers, socket](uint32_t ready) {
    int flags = 0;
    // A hang-up counts as readable, so that libcurl reads and finds the end of the connection.
    if (ready & (kPollReadable | kPollHangUp)) flags |= CURL_CSELECT_IN;
    if (ready & kPollWritable) flags |= CURL_CSELECT_OUT;
    if (ready & kPollError) flags |= CURL_CSELECT_ERR;
    transfers->Act(socket, flags);
  });
  return 0;
}

int HttpTransfers::OnTimer(CURLM*, long timeoutMs, void* self) {
  auto* transfers = static_cast<HttpTransfers*>(self);
  // libcurl has one timer per multi handle, and each call replaces the previous setting; a
  // negative time-out only removes it.
  if (transfers->timer_ != kNoTimer) {
    transfers->loop_->RemoveTimer(transfers->timer_);
    transfers->timer_ = kNoTimer;
  }
  if (timeoutMs < 0) return 0;
  // libcurl must not be re-entered from this callback: the timer fires from the loop.
  transfers->timer_ = transfers->loop_->AddTimer(static_cast<uint32_t>(timeoutMs), [transfers] {
    // Cleared before Act, because libcurl may call OnTimer from there and that would remove a
    // timer that has already fired.
    transfers->timer_ = kNoTimer;
    transfers->Act(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

size_t HttpTransfers::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  size_t bytes = size * count;
  // Compares with the room left, so the sum cannot overflow: with a limit of 1000 and 900
  // received, a piece of 100 passes and one of 150 ends the transfer. A sink has by then already
  // had the earlier pieces.
  if (bytes > transfer->maxBodyBytes - transfer->received) {
    transfer->tooLarge = true;
    return 0;  // aborts the transfer with a write error
  }
  transfer->received += bytes;
  if (transfer->bodySink) {
    if (!transfer->bodySink(data, bytes)) {
      transfer->refused = true;
      return 0;
    }
  } else {
    transfer->body.append(data, bytes);
  }
  return bytes;
}

size_t HttpTransfers::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  size_t bytes = size * count;
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A status line starts the headers of a new answer (after a 100 Continue, say): only the
  // final answer's are kept.
  if (line.compare(0, 5, "HTTP/") == 0) {
    transfer->answerHeaders.clear();
    transfer->headerBytes = 0;
    return bytes;
  }
  // Returning the full count drops the line without failing the transfer. A shorter line may still
  // fit later: at 8000 bytes kept, a line of 300 is dropped but a following one of 100 is kept.
  if (line.empty() || transfer->headerBytes + line.size() > kMaxKeptHeaderBytes) return bytes;
  transfer->headerBytes += line.size();
  transfer->answerHeaders.push_back(std::move(line));
  return bytes;
}

void HttpTransfers::Act(curl_socket_t socket, int flags) {
  int running = 0;
  curl_multi_socket_action(multi_, socket, flags, &running);
  // libcurl reports finished transfers only through its message queue, so the queue is read after
  // every action.
  CollectDone();
}

void HttpTransfers::CollectDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // Copied now because the message is no longer valid once its handle is removed from the multi
    // handle.
    CURLcode code = message->data.result;
    Transfer* raw = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&raw));
    auto found = raw == nullptr ? transfers_.end() : transfers_.find(raw->id);
    if (found == transfers_.end()) {
      curl_multi_remove_handle(multi_, message->easy_handle);
      continue;
    }
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    // Out of the map before the completion runs, so a Cancel with this id from inside it finds
    // nothing.
    transfers_.erase(found);
    curl_multi_remove_handle(multi_, transfer->easy);
    Finish(std::move(transfer), code);
  }
}

void HttpTransfers::Finish(std::unique_ptr<Transfer> transfer, CURLcode code) {
  HttpResponse response;
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &response.status);
  // The size check comes first: when OnBody aborts, libcurl reports a plain write error, which
  // would otherwise count as kHttpFailed. A sink that returns false does end up there.
  if (transfer->tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    response.outcome = kHttpTooLarge;
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    response.outcome = kHttpTimedOut;
  } else if (code != CURLE_OK) {
    response.outcome = kHttpFailed;
  } else if (response.status >= 200 && response.status < 300) {
    response.outcome = kHttpOk;
  } else {
    response.outcome = kHttpStatus;
  }
  // A partial body is not passed on, but the status is: a transfer that times out halfway through
  // a 200 answer gives kHttpTimedOut with status 200.
  if (response.outcome == kHttpOk || response.outcome == kHttpStatus) {
    response.body.swap(transfer->body);
    response.headers.swap(transfer->answerHeaders);
  }
  Completion completion = std::move(transfer->completion);
  // Frees the handle and its connection before the completion, which may start further requests.
  // The response lives only for the duration of the call.
  transfer.reset();
  completion(response);
}

}  // namespace lumenhall
