// Loopback HTTP servers for tests: the server core that every scripted test
// server shares, and a server with a table of scripted behaviours for the
// clients that read content over HTTP, which serves one resource in a
// different way under each path.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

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
  std::string method;                // "GET"
  std::string path;                  // "/ranges"
  std::vector<std::string> headers;  // "Range: bytes= 0-", in arrival order
  std::string body;                  // as long as its Content-Length said (bounded)
  // The value of the first header of that name (any case), without the white
  // space around it; empty when absent.
  std::string Header(std::string_view name) const;
  // The start of its "Range: bytes=N-" (spaces allowed around N); -1 when it
  // has none of that form.
  int64_t RangeStart() const;
};

// The loopback HTTP server under every scripted test server (POSIX sockets or
// Winsock, tests/support/loopback.h): listens on 127.0.0.1 at an ephemeral port, serves each
// connection on a thread of its own, reads one request per connection (head and body, bounded in
// size and time), records it and hands it to the handler, which answers on the socket. All members
// are thread-safe. Stop (and destruction) ends the accepting and every wait for a client to close,
// and joins every thread; whoever makes a handler wait must release it first.
class LoopbackHttpServer {
 public:
  // What the connection does once the handler has answered: close at once,
  // or wait until the client has closed it (so that a test can tell when a
  // client is done with a transfer) and count it as finished.
  enum class Then { kClose, kAwaitClientClose };
  using Handler = std::function<Then(int socket, const ReceivedRequest& request)>;

  explicit LoopbackHttpServer(Handler handler);
  // Serves on a listening socket made elsewhere (in another network namespace, at another
  // address), which it owns from now on; its URLs name host.
  LoopbackHttpServer(Handler handler, int listener, std::string host);
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer() { Stop(); }

  void Stop();

  bool Listening() const { return listener_ >= 0; }
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;

  std::vector<ReceivedRequest> Requests() const;
  void ClearRequests();
  // Wait up to ms milliseconds until count requests came, or count
  // connections were finished by their clients (Then::kAwaitClientClose).
  bool WaitForRequests(size_t count, uint32_t ms) const;
  bool WaitForFinished(size_t count, uint32_t ms) const;

  // For handlers: sends every byte; false when the peer went away first.
  static bool SendAll(int socket, const void* data, size_t length);

 private:
  void AcceptLoop();
  void ServeConnection(int socket);
  bool ReadRequest(int socket, ReceivedRequest& request);
  void AwaitClientClose(int socket);

  const Handler handler_;
  const std::string host_;
  WakeSocket wake_;  // set once Stop began: ends the accept loop and every wait
  int listener_ = -1;
  uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ReceivedRequest> requests_;  // guarded by mutex_
  size_t finished_ = 0;                    // guarded by mutex_
  std::vector<std::thread> connections_;   // guarded by mutex_
  bool stopped_ = false;                   // guarded by mutex_
  std::thread acceptor_;
};

// Besides the scripted paths, "/chain/N" redirects N times before the kRanges
// path, and "/to/LOCATION" answers 302 with that Location (any text).
//
// Serves on loopback from construction until destruction, one request per
// connection, recording every request it receives, exactly. All members are
// thread-safe. Destruction releases every stall and joins every thread.
class TestHttpServer {
 public:
  explicit TestHttpServer(std::vector<uint8_t> content);
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;
  ~TestHttpServer();

  bool Listening() const { return server_.Listening(); }
  uint16_t Port() const { return server_.Port(); }
  static const char* PathOf(HttpScript script);
  std::string Url(HttpScript script) const;
  std::string Url(const std::string& path) const { return server_.Url(path); }

  std::vector<ReceivedRequest> Requests() const { return server_.Requests(); }
  void ClearRequests() { server_.ClearRequests(); }

  // Waits up to ms milliseconds until some connection stands stalled.
  bool WaitForStall(uint32_t ms);
  // Lets every stalled connection go on (it then closes).
  void ReleaseStalls();

  // A redirection to location, as a URL of this server.
  std::string RedirectUrl(const std::string& location) const { return Url("/to/" + location); }

  // A test resource: n bytes of a pattern with no short period.
  static std::vector<uint8_t> PatternContent(size_t n);

 private:
  void Serve(int socket, const ReceivedRequest& request);
  void Stall();

  const std::vector<uint8_t> content_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int stalled_ = 0;                 // guarded by mutex_
  int64_t sizeChangeRequests_ = 0;  // guarded by mutex_; requests to kSizeChanges
  bool released_ = false;           // guarded by mutex_
  LoopbackHttpServer server_;       // last: its threads end before the members above
};

}  // namespace lumenhall
