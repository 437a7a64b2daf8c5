// HTTP requests of the control point stack (descriptions, SOAP actions), driven by the event
// loop through libcurl's multi interface. One instance per loop, attached to it.
//
// Every request is bounded: http only, no redirects, no proxy, no connection reuse, a size limit
// on the answer body, a connect and a whole-transfer time-out. Answers are never decompressed.
//
// Threads: loop thread only, for every member and for the completions.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "upnp/net/event_loop_core.h"

namespace lumenhall {

enum HttpOutcome : int32_t {
  kHttpOk = 0,        // a 2xx answer
  kHttpStatus = 1,    // an answer outside 2xx (its body is kept; 3xx is never followed)
  kHttpTimedOut = 2,  // connect or transfer time-out
  kHttpTooLarge = 3,  // the body went past the request's limit
  kHttpFailed = 4,    // refused, reset, malformed, not http
  kHttpStopped = 5,   // the loop ended with the request open
};

// A few words for a trace line: "time-out", "HTTP error status", ...
const char* HttpOutcomeText(HttpOutcome outcome);

struct HttpRequest {
  std::string url;
  bool post = false;
  std::string body;                  // sent when `post`
  // Another method than GET or POST ("SUBSCRIBE", "UNSUBSCRIBE"), sent without a body; empty for
  // GET (or POST with `post`).
  std::string method;
  // Keep the answer's header lines (HttpResponse::headers), at most kMaxKeptHeaderBytes of them.
  bool keepHeaders = false;
  std::vector<std::string> headers;  // "Name: value" lines
  size_t maxBodyBytes = 0;
  // When set, the body goes here piece by piece instead of into HttpResponse::body; returning
  // false ends the transfer as kHttpFailed. Still bounded by maxBodyBytes.
  std::function<bool(const char* data, size_t size)> bodySink;
  uint32_t connectTimeoutMs = 0;
  uint32_t totalTimeoutMs = 0;
};

// The header lines of an answer that a request may keep; lines past it are dropped.
constexpr size_t kMaxKeptHeaderBytes = 8192;

struct HttpResponse {
  HttpOutcome outcome = kHttpFailed;
  long status = 0;
  std::string body;  // only without a body sink, and only for kHttpOk and kHttpStatus
  // With HttpRequest::keepHeaders: the final answer's "Name: value" lines, without CR LF.
  std::vector<std::string> headers;
  // The value of the first kept header of that name (any case), trimmed; empty when absent.
  std::string Header(const std::string& name) const;
};

class HttpTransfers : public LoopAttachment {
 public:
  using Completion = std::function<void(HttpResponse& response)>;
  using TransferId = uint64_t;

  // The loop's instance, made on first use; null when libcurl cannot be set up.
  static HttpTransfers* ForLoop(LoopCore* loop);

  ~HttpTransfers() override;

  // Starts a request; the completion is called exactly once, later, on the loop thread, unless
  // Cancel comes first. Returns 0 (and never calls the completion) when it cannot start.
  TransferId Start(const HttpRequest& request, Completion completion);
  // Drops an open request without calling its completion; unknown ids do nothing.
  void Cancel(TransferId id);

  size_t OpenCount() const { return transfers_.size(); }

 private:
  struct Transfer;
  explicit HttpTransfers(LoopCore* loop);

  static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
  static int OnTimer(CURLM* multi, long timeoutMs, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* transfer);
  static size_t OnHeader(char* data, size_t size, size_t count, void* transfer);
  void Act(curl_socket_t socket, int flags);
  void CollectDone();
  void Finish(std::unique_ptr<Transfer> transfer, CURLcode code);

  LoopCore* loop_;
  CURLM* multi_ = nullptr;
  TimerId timer_ = kNoTimer;
  TransferId nextId_ = 1;
  std::map<TransferId, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace lumenhall
