#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/ascii.h"
#include "platform/http/curl_global.h"
#include "platform/http/proxy_choice.h"
#include "platform/http/socket_error.h"
#include "platform/url_origin.h"
#include "platform/wait_time.h"

namespace lumenhall {
namespace {

// Body bytes libcurl hands over per call, at most (ServerSlots::ReceiveBufferBytes picks).
constexpr long kReceiveBufferBytes = 512 * 1024;
// Body bytes held for later ReadBody calls, so that one turn of the transfer
// serves many small reads; the transfer pauses while they do not fit. A new
// request holds little at first, so that its first bytes come soon, and more
// with every turn of small reads, up to kStageBytes. A read of a whole
// receive buffer or more needs no bytes held ahead: the chunks go straight
// into its buffer, and the stage keeps only what one chunk brought beyond it,
// so that no byte of a large read is copied twice here.
constexpr size_t kStageBytes = 2 * 1024 * 1024;
constexpr size_t kFirstStageLimit = 64 * 1024;
static_assert(kReceiveBufferBytes <= static_cast<long>(kStageBytes), "a chunk must fit the stage");
// Longest single wait for socket activity; the loops look at the abort flag
// after every wake-up, and curl_multi_wakeup ends a wait at once.
constexpr int kPollSliceMs = 1000;

bool IsRedirect(int32_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A transfer's failure in words: the system's account when a socket call
// failed ("connection refused"), else libcurl's.
std::string FailureText(CURLcode result, long systemError) {
  if (systemError != 0) return SocketErrorText(systemError);
  switch (result) {
    case CURLE_PARTIAL_FILE:
      return "connection closed before the end of the body";
    case CURLE_GOT_NOTHING:
      return "connection closed without an answer";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host name not found";
    default:
      return curl_easy_strerror(result);
  }
}

// The URL as it goes on the wire: http only, no credentials, no fragment.
// Empty when the URL cannot be parsed or is of another scheme.
std::string RequestUrl(const std::string& url, const std::string& base) {
  std::string result;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return result;
  CURLUcode code = CURLUE_OK;
  if (!base.empty()) code = curl_url_set(parsed, CURLUPART_URL, base.c_str(), 0);
  if (code == CURLUE_OK) code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  char* scheme = nullptr;
  if (code == CURLUE_OK && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      std::strcmp(scheme, "http") == 0) {
    curl_url_set(parsed, CURLUPART_USER, nullptr, 0);
    curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(parsed, CURLUPART_OPTIONS, nullptr, 0);
    curl_url_set(parsed, CURLUPART_FRAGMENT, nullptr, 0);
    char* whole = nullptr;
    if (curl_url_get(parsed, CURLUPART_URL, &whole, 0) == CURLUE_OK) result = whole;
    curl_free(whole);
  }
  curl_free(scheme);
  curl_url_cleanup(parsed);
  return result;
}

// The server a URL names, as "host:port" (the port also when it is the scheme's own); empty when
// the URL cannot be parsed.
std::string ServerOf(const std::string& url) {
  std::string server;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return server;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    server = std::string(host) + ":" + port;
  }
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return server;
}

}  // namespace

// One easy handle and what its callbacks collected. Touched only by the thread
// that currently drives the client.
struct HttpClient::Transfer {
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  uint32_t silenceMs = 0;  // bodySilenceMs of the request
  uint64_t arrived = 0;    // body bytes received
  long receiveBuffer = kReceiveBufferBytes;
  ServerSlots::Request* slot = nullptr;  // the client's, told of body bytes

  // Response head.
  bool headDone = false;
  size_t headBytes = 0;
  std::vector<std::pair<std::string, std::string>> headers;

  // Body: where the callback puts bytes now, and what did not fit.
  uint8_t* target = nullptr;
  int64_t room = 0;
  uint8_t* stage = nullptr;  // the client's stage_, kStageBytes; [stageBegin, stageEnd) unread
  size_t stageBegin = 0;
  size_t stageEnd = 0;
  size_t stageLimit = kFirstStageLimit;  // unread bytes beyond which a new chunk waits
  bool paused = false;

  // End of the transfer.
  bool done = false;
  bool silent = false;  // ended by the client: no body byte for silenceMs
  CURLcode result = CURLE_OK;

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headerList);
  }
};

HttpClient::HttpClient() {
  EnsureCurlGlobalInit();
  multi_ = curl_multi_init();
}

HttpClient::~HttpClient() {
  Close();
  if (multi_ != nullptr) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpClient::Abort() {
  aborted_.store(true);
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
  ServerSlots::Process().Wake();  // a Send waiting for its turn gives up
}

void HttpClient::Close() {
  slot_.Leave();
  if (transfer_ == nullptr) return;
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer_->easy);
  transfer_.reset();
}

const char* HttpClient::FindHeader(const char* name) const {
  for (const auto& header : headers_) {
    if (EqualsIgnoreCase(header.first, name)) return header.second.c_str();
  }
  return nullptr;
}

bool HttpClient::FellSilent() const {
  return transfer_ != nullptr && transfer_->silent;
}

void HttpClient::FailTransfer(const std::string& cause) {
  transfer_->done = true;
  transfer_->silent = true;
  transfer_->result = CURLE_OPERATION_TIMEDOUT;
  cause_ = cause;
}

void HttpClient::NoteFailure() {
  if (transfer_->silent) return;  // cause_ says so already
  long systemError = 0;
  if (transfer_->easy != nullptr)
    curl_easy_getinfo(transfer_->easy, CURLINFO_OS_ERRNO, &systemError);
  cause_ = FailureText(transfer_->result, systemError);
}

size_t HttpClient::OnHeader(char* data, size_t size, size_t count, void* self) {
  Transfer& t = *static_cast<Transfer*>(self);
  size_t length = size * count;
  t.headBytes += length;
  if (t.headBytes > kMaxHeadBytes) return 0;  // fails the transfer
  if (t.headDone) return length;              // trailers of a chunked body
  const std::string_view line(data, length);
  if (line.substr(0, 5) == "HTTP/") {
    t.headers.clear();  // a new response (after an interim 1xx)
  } else if (TrimSpace(line).empty()) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 100 || status >= 200) t.headDone = true;
  } else if (data[0] == ' ' || data[0] == '\t') {
    if (!t.headers.empty()) {
      t.headers.back().second += ' ';
      t.headers.back().second += TrimSpace(line);
    }
  } else {
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      t.headers.emplace_back(TrimSpace(line.substr(0, colon)), TrimSpace(line.substr(colon + 1)));
    }
  }
  return length;
}

size_t HttpClient::OnBody(char* data, size_t size, size_t count, void* self) {
  Transfer& t = *static_cast<Transfer*>(self);
  const size_t length = size * count;
  // The caller's buffer has room only once the stage is empty, so bytes stay
  // in order: stage first, then what comes now.
  const size_t direct = std::min<size_t>(length, static_cast<size_t>(std::max<int64_t>(t.room, 0)));
  const size_t rest = length - direct;
  if (rest > kStageBytes) return 0;  // never: libcurl hands over one receive buffer at most
  if (rest > 0) {
    const size_t unread = t.stageEnd - t.stageBegin;
    // An empty stage takes any chunk (no chunk exceeds it), so the transfer
    // always moves on; a filled one only up to its limit.
    if (unread > 0 && unread + rest > t.stageLimit) {
      t.paused = true;  // libcurl keeps the chunk and hands it over again on resume
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t.stageEnd + rest > kStageBytes) {
      std::memmove(t.stage, t.stage + t.stageBegin, unread);
      t.stageBegin = 0;
      t.stageEnd = unread;
    }
  }
  if (direct > 0) {
    std::memcpy(t.target, data, direct);
    t.target += direct;
    t.room -= static_cast<int64_t>(direct);
  }
  if (rest > 0) {
    std::memcpy(t.stage + t.stageEnd, data + direct, rest);
    t.stageEnd += rest;
  }
  t.arrived += length;
  t.slot->Touch();
  return length;
}

bool HttpClient::Drive(int32_t waitMs) {
  if (aborted_.load()) return false;
  CURLM* multi = static_cast<CURLM*>(multi_);
  int running = 0;
  curl_multi_perform(multi, &running);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == transfer_->easy) {
      transfer_->done = true;
      transfer_->result = message->data.result;
      slot_.Leave();  // the server has answered this request to its end
    }
  }
  if (!transfer_->done && !(transfer_->headDone && transfer_->room == 0)) {
    curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
  }
  return !aborted_.load();
}

bool HttpClient::SendOne(const HttpRequestOptions& options, const std::string& url) {
  transfer_ = std::make_unique<Transfer>();
  Transfer* t = transfer_.get();
  if (!stage_) stage_.reset(new uint8_t[kStageBytes]);
  t->stage = stage_.get();
  t->silenceMs = options.bodySilenceMs;
  t->slot = &slot_;
  // The wait for a turn among the requests to this server comes before the wait for the answer.
  if (!ServerSlots::Process().Enter(slot_, ServerOf(url), aborted_)) {
    cause_ = "aborted";
    return false;
  }
  t->receiveBuffer = ServerSlots::Process().ReceiveBufferBytes();
  t->easy = curl_easy_init();
  if (t->easy == nullptr) {
    cause_ = "could not start a request";
    return false;
  }
  bool acceptGiven = false;
  for (const std::string& line : options.headers) {
    t->headerList = curl_slist_append(t->headerList, line.c_str());
    if (StartsWithIgnoreCase(line, "Accept:")) acceptGiven = true;
  }
  // libcurl would add "Accept: */*" of its own; only the caller's lines go out.
  if (!acceptGiven) t->headerList = curl_slist_append(t->headerList, "Accept:");
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // A proxy only where the environment names one, and never for the local network's servers.
  if (!MayUseProxy(url)) curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.headTimeoutMs));
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, t->receiveBuffer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpClient::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpClient::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
  if (std::strcmp(options.verb, "HEAD") == 0) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
    curl_easy_cleanup(e);  // never added: the cleanup in Close must not see it
    t->easy = nullptr;
    cause_ = "could not start a request";
    return false;
  }
  auto deadline = DeadlineAfter(options.headTimeoutMs);
  while (!t->headDone && !t->done) {
    uint32_t left = MillisecondsLeft(deadline);
    if (left == 0) {
      cause_ = "no answer within " + std::to_string(options.headTimeoutMs) + " ms";
      return false;
    }
    if (!Drive(static_cast<int32_t>(std::min<int64_t>(left, kPollSliceMs)))) {
      cause_ = "aborted";
      return false;
    }
  }
  if (!t->headDone) {
    NoteFailure();
    return false;
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  status_ = static_cast<int32_t>(status);
  headers_ = std::move(t->headers);
  slot_.Answered();
  return true;
}

bool HttpClient::Send(const HttpRequestOptions& options) {
  Close();
  status_ = 0;
  headers_.clear();
  cause_.clear();
  if (multi_ == nullptr || aborted_.load()) {
    cause_ = "aborted";
    return false;
  }
  std::string url = RequestUrl(options.url, std::string());
  if (url.empty()) cause_ = "not an http URL";
  // Redirections are judged against the URL the caller asked for: they may lead to any host
  // that a server there may name (platform/url_origin.h), never to this machine or a
  // link-local network unless that server is there itself.
  const std::string origin = url;
  for (int32_t hop = 0; !url.empty(); ++hop) {
    if (!SendOne(options, url)) break;
    const char* location = FindHeader("Location");
    if (!IsRedirect(status_) || location == nullptr) return true;
    // A redirection that is not followed is the final answer: the caller gets it.
    if (hop >= options.maxRedirects) {
      cause_ = "too many redirects";
      return true;
    }
    std::string next = RequestUrl(location, url);
    if (next.empty()) {
      cause_ = "redirect to a URL other than http refused";
      return true;
    }
    const UrlOrigin allowed = CheckUrlOrigin(next, origin);
    if (!allowed.allowed) {
      cause_ = "redirect to " + next + " refused: it " + allowed.reason;
      return true;
    }
    Close();
    url = RequestUrl(std::string(allowed.UrlFor(next)), std::string());
  }
  Close();
  status_ = 0;
  headers_.clear();
  return false;
}

void HttpClient::TakeStaged(uint8_t*& out, int64_t& left, int64_t& delivered) {
  Transfer& t = *transfer_;
  size_t n = std::min<size_t>(t.stageEnd - t.stageBegin, static_cast<size_t>(left));
  if (n == 0) return;
  std::memcpy(out, t.stage + t.stageBegin, n);
  t.stageBegin += n;
  if (t.stageBegin == t.stageEnd) t.stageBegin = t.stageEnd = 0;
  out += n;
  left -= static_cast<int64_t>(n);
  delivered += static_cast<int64_t>(n);
}

int64_t HttpClient::ReadBody(uint8_t* buffer, int64_t count) {
  if (transfer_ == nullptr || aborted_.load()) return -1;
  if (count <= 0) return 0;
  Transfer& t = *transfer_;
  int64_t delivered = 0;
  TakeStaged(buffer, count, delivered);
  t.target = buffer;
  t.room = count;
  bool failed = false;
  if (t.room > 0 && t.paused) {
    t.paused = false;
    curl_easy_pause(t.easy, CURLPAUSE_CONT);  // may hand over the held chunk at once
  }
  if (t.room >= t.receiveBuffer) {
    t.stageLimit = 0;
  } else if (t.room > 0) {
    t.stageLimit = std::min(std::max(2 * t.stageLimit, kFirstStageLimit), kStageBytes);
  }
  uint64_t arrived = t.arrived;
  auto silentUntil = DeadlineAfter(t.silenceMs);
  while (t.room > 0) {
    if (t.done) {
      failed = t.result != CURLE_OK;
      if (failed) NoteFailure();
      break;
    }
    int32_t wait = kPollSliceMs;
    if (t.silenceMs != 0) {
      if (t.arrived != arrived) {
        // Bytes that came show a slow server, not a dead one.
        arrived = t.arrived;
        silentUntil = DeadlineAfter(t.silenceMs);
      }
      const uint32_t left = MillisecondsLeft(silentUntil);
      if (left == 0) {
        FailTransfer("no data for " + std::to_string(t.silenceMs) + " ms");
        continue;
      }
      wait = static_cast<int32_t>(std::min<uint32_t>(left, kPollSliceMs));
    }
    if (!Drive(wait)) {
      failed = true;
      cause_ = "aborted";
      break;
    }
  }
  delivered += count - t.room;
  t.target = nullptr;
  t.room = 0;
  // The bytes that came before a failure are delivered; the next call reports it.
  if (failed && (delivered == 0 || aborted_.load())) return -1;
  return delivered;
}

}  // namespace lumenhall
