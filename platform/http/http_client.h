// The HTTP client through which content streams reach a media server: one
// request at a time, pulled from the calling thread, abortable from any other.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/server_slots.h"

namespace lumenhall {

// What one request sends. Nothing is added on the wire beyond the request
// line, "Host" and the given header lines: no cache, no cookies, no
// credentials (a user name or password in the URL is dropped), no fragment.
struct HttpRequestOptions {
  const char* verb = "GET";  // "GET" or "HEAD"
  std::string url;           // absolute http URL, UTF-8
  // Complete header lines without their CR LF, sent in this order.
  std::vector<std::string> headers;
  // Redirections followed, each only to an http URL that the origin rule
  // allows for url's server (platform/url_origin.h: any other host, but this
  // machine or a link-local network only when url names it too); 0 follows
  // none.
  int32_t maxRedirects = 0;
  // Limit for connecting and receiving the response head, per hop.
  uint32_t headTimeoutMs = 5000;
  // Longest time a ReadBody waits without a body byte arriving; 0: no limit.
  uint32_t bodySilenceMs = 0;
};

// Threads: Send, Close, ReadBody and the accessors are called by one thread at
// a time; successive calls may come from different threads when the caller
// orders them (a lock or an event hand-over). Abort may be called from any
// thread at any time while the object lives.
//
// A request waits for its turn among the process's requests to the same server
// (ServerSlots) before it is sent; that wait is not part of headTimeoutMs. Its
// receive buffer is sized by how many requests the process has let out.
//
// A connection whose answer was read to its end is kept for the next request
// to the same server (HTTP keep-alive, as the server allows); one closed
// before its body ended is closed with it, so that no byte of one answer is
// ever taken for the next. Response heads are bounded (kMaxHeadBytes); a
// larger head fails the request.
class HttpClient {
 public:
  static constexpr size_t kMaxHeadBytes = 65536;

  HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // Closes any open request, then sends a new one and waits for the head of
  // the final response (after redirections). True when a head arrived; the
  // request then stays open for ReadBody, whatever its status; a redirection
  // that was not followed is such a final response, and Cause says why. False
  // when the URL is unusable, the connection or transfer failed, the time ran
  // out, or the client was aborted; nothing is open then.
  bool Send(const HttpRequestOptions& options);

  // Why the last Send failed or stopped at a redirection, or why the last
  // ReadBody failed, for people ("connection refused", "too many redirects");
  // empty when nothing went wrong.
  const std::string& Cause() const { return cause_; }

  // Ends the open request and its connection; nothing when none is open.
  void Close();
  bool IsOpen() const { return transfer_ != nullptr; }

  // Of the final response of the open (or last) request.
  int32_t StatusCode() const { return status_; }
  // Value of the first header of that name (any letter case), surrounding
  // white space removed; null when absent.
  const char* FindHeader(const char* name) const;

  // Delivers body bytes into buffer: count of them unless the body ends first
  // (then fewer; 0 at the end), or -1 when the transfer fails, the connection
  // closes before the announced length, no body byte arrived for the
  // request's bodySilenceMs (FellSilent then tells so), nothing is open, or
  // the client was aborted. Bytes that came before a failure are delivered
  // first (fewer than count), and the next call fails; an abort fails at
  // once. A slow server that keeps sending is waited for.
  // The bytes land in buffer straight from libcurl where they fit; the rest of
  // a chunk waits in the client for the next call.
  int64_t ReadBody(uint8_t* buffer, int64_t count);
  // Whether the open (or last) request failed by falling silent.
  bool FellSilent() const;

  // Makes the Send or ReadBody in progress, and every later one, fail
  // promptly. Permanent.
  void Abort();
  bool Aborted() const { return aborted_.load(); }

 private:
  struct Transfer;

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);

  // One hop: starts the transfer of url and drives it until its head arrived.
  bool SendOne(const HttpRequestOptions& options, const std::string& url);
  // Runs the transfer once and waits for activity up to waitMs; false when the
  // client was aborted.
  bool Drive(int32_t waitMs);
  // Ends the open transfer as failed with cause.
  void FailTransfer(const std::string& cause);
  void TakeStaged(uint8_t*& out, int64_t& left, int64_t& delivered);

  // Records why the transfer of the open request ended, when it failed.
  void NoteFailure();

  void* multi_ = nullptr;             // CURLM*
  ServerSlots::Request slot_;         // the open request's place among its server's
  std::unique_ptr<uint8_t[]> stage_;  // body bytes not yet read, of the open request
  std::unique_ptr<Transfer> transfer_;
  std::atomic<bool> aborted_{false};

  int32_t status_ = 0;
  std::string cause_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace lumenhall
