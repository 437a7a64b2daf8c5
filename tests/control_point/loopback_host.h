// An HTTP host on a loopback address (127.0.0.1, or 127.0.0.10 and up, so that announcements
// can come from several hosts whose LOCATIONs are read, as on a network): the peer of every
// control point suite. Each request is answered by the responder: an answer (its body, white
// space after it, with or without Content-Length) or silence (the connection is held and never
// answered). One request per connection; after answering, the host half-closes and counts the
// connection as finished once the client has closed it, so a test can wait until the client is
// done with a transfer. Every request is recorded with its body.
//
// Threads: one thread serves every connection in turn (a held or answered connection waits
// without holding it up); the responder runs on it. Every member may be called from any
// thread; mutex_ guards the records. Destruction ends the thread and closes every connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/socket_layer.h"

namespace lumenhall {

// What one request brought: the request line's parts, the header lines as received (without
// CR LF), and the body as long as its Content-Length said (bounded).
struct HostRequest {
  std::string method;
  std::string path;
  std::vector<std::string> headers;
  std::string body;
  // The value of the first header of that name (any case), trimmed; "" when absent.
  std::string Header(std::string_view name) const;
};

struct HostAnswer {
  bool silent = false;  // hold the connection and never answer
  int status = 200;
  std::string body;
  size_t padding = 0;                // bytes of white space after the body (not held in memory)
  bool withLength = true;            // false: no Content-Length, the body ends with the connection
  std::vector<std::string> headers;  // extra "Name: value" lines
};

class LoopbackHost {
 public:
  using Responder = std::function<HostAnswer(const HostRequest& request)>;

  // With keepRequests false only their number is kept (for a long run, as in a benchmark).
  LoopbackHost(const std::string& address, Responder responder, bool keepRequests = true);
  ~LoopbackHost();
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  bool Ready() const { return port_ != 0; }
  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;

  std::vector<HostRequest> Requests() const;  // empty unless they are kept
  // Wait up to ms milliseconds until count requests came, or count connections were finished.
  bool WaitForRequests(size_t count, uint32_t ms) const;
  bool WaitForFinished(size_t count, uint32_t ms) const;

 private:
  void Serve();
  // Reads the request on fd and answers it; false when the connection is closed at once.
  bool Answer(int fd);
  void Finish(size_t index);  // a waiting connection's client has closed it

  SocketLayer socketLayer_;  // first: the sockets need it
  const std::string address_;
  const Responder responder_;
  const bool keepRequests_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::vector<int> waiting_;  // the serving thread's: held or answered, until the client closes

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<HostRequest> requests_;  // guarded by mutex_
  size_t requestCount_ = 0;            // guarded by mutex_
  size_t finished_ = 0;                // guarded by mutex_
  std::thread thread_;                 // last: started once the rest is set up
};

}  // namespace lumenhall
