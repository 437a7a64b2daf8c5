// A loopback HTTP server with a table of scripted behaviours, for tests of the
// clients that read content over HTTP: it serves one resource in a different
// way under each path and records every request it receives, exactly.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumenhall {

// How the server answers; each behaviour lives under its own path (PathOf).
enum class HttpScript {
  kRanges,           // 206 with Content-Length and "Content-Range: bytes a-b/total";
                     // 200 without Range; 416 for a start at or past the end
  kLengthOnly,       // ranges honoured, Content-Length only
  kRangeTotalOnly,   // ranges honoured, "Content-Range: bytes a-b/total" only
  kRangeStarOnly,    // ranges honoured, "Content-Range: bytes a-b/*" only
  kNoLength,         // ranges honoured, neither header (body ends with the connection)
  kNotFound,         // 404 with a short text body
  kNotSatisfiable,   // 416 always
  kUnavailable,      // 503 with the resource as body and its Content-Length
  kIgnoresRange,     // 200 with the whole resource whatever the Range says
  kStallAfterHead,   // head of kRanges, then nothing until released
  kStallMidBody,     // head of kRanges and half the body, then nothing until released
  kCloseEarly,       // head of kRanges and half the body, then the connection closes
  kRedirect,         // 302 to the kRanges path
  kRedirectChain4,   // four 302s in a row, then the kRanges path
  kRedirectToHttps,  // 302 to an https URL (a client must not follow it)
  kWrongStart,       // 206 from byte 0 whatever the Range says, its Content-Range telling so
  kSizeChanges,      // as kRanges, but every request finds the resource 1000 bytes shorter
  kShortBody,        // "Content-Range: bytes a-b/total" for the whole rest, no Content-Length,
                     // half of the body, then the connection closes
  kTrickle,          // as kRanges, the body in pieces of kTricklePiece bytes kTricklePauseMs apart
};

// The steady trickle of kTrickle: 1 KiB every 20 ms, far below what one
// transfer step of a client waits for in one go, and far more often.
constexpr size_t kTricklePiece = 1024;
constexpr uint32_t kTricklePauseMs = 20;

// What one request brought, byte for byte (without CR LF).
struct ReceivedRequest {
  std::string line;                  // "GET /ranges HTTP/1.1"
  std::vector<std::string> headers;  // "Range: bytes= 0-", in arrival order
  // The value of the first header of that name (any case); empty when absent.
  std::string Header(const char* name) const;
};

// Besides the scripted paths, "/chain/N" redirects N times before the kRanges
// path, and "/to/LOCATION" answers 302 with that Location (any text).
//
// Listens on 127.0.0.1 at an ephemeral port from construction until
// destruction; every connection is served on a thread of its own, one request
// per connection. All members are thread-safe. Destruction releases every
// stall, closes the listening socket and joins every thread.
class TestHttpServer {
 public:
  explicit TestHttpServer(std::vector<uint8_t> content);
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;
  ~TestHttpServer();

  bool Listening() const { return listener_ >= 0; }
  uint16_t Port() const { return port_; }
  static const char* PathOf(HttpScript script);
  std::string Url(HttpScript script) const;
  std::string Url(const std::string& path) const;

  std::vector<ReceivedRequest> Requests() const;
  void ClearRequests();

  // Waits up to ms milliseconds until some connection stands stalled.
  bool WaitForStall(uint32_t ms);
  // Lets every stalled connection go on (it then closes).
  void ReleaseStalls();

  // A redirection to location, as a URL of this server.
  std::string RedirectUrl(const std::string& location) const { return Url("/to/" + location); }

  // A test resource: n bytes of a pattern with no short period.
  static std::vector<uint8_t> PatternContent(size_t n);

 private:
  void AcceptLoop();
  void Serve(int socket);
  void Stall();

  const std::vector<uint8_t> content_;
  int listener_ = -1;
  int wakeRead_ = -1;  // pipe that ends the accept loop
  int wakeWrite_ = -1;
  uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedRequest> requests_;  // guarded by mutex_
  std::vector<std::thread> connections_;   // guarded by mutex_
  int stalled_ = 0;                        // guarded by mutex_
  int64_t sizeChangeRequests_ = 0;         // guarded by mutex_; requests to kSizeChanges
  bool released_ = false;                  // guarded by mutex_
  std::thread acceptor_;
};

}  // namespace lumenhall
