// An HTTP host on any loopback address (127.0.0.2, 127.0.0.10, ...), so that announcements can
// come from several hosts whose LOCATIONs are read, as on a network. Each request is answered
// by the responder from its path: an answer, or silence (the connection is held, never
// answered, until the client closes it or the host ends).
//
// Threads: one thread serves every connection in turn; the responder runs on it. Every member
// may be called from any thread. Destruction ends the thread and closes every connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket_layer.h"

namespace lumenhall {

struct HostAnswer {
  bool silent = false;  // hold the connection and never answer
  int status = 200;
  std::string body;
};

class LoopbackHost {
 public:
  using Responder = std::function<HostAnswer(const std::string& path)>;

  LoopbackHost(const std::string& address, Responder responder);
  ~LoopbackHost();
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  bool Ready() const { return port_ != 0; }
  const std::string& Address() const { return address_; }
  std::string Url(const std::string& path) const;
  // The paths asked for so far, in order.
  std::vector<std::string> Paths() const;

 private:
  void Serve();
  void Answer(int fd);

  SocketLayer socketLayer_;  // first: the sockets need it
  const std::string address_;
  const Responder responder_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::vector<int> held_;  // the serving thread's: silent connections
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;  // guarded by mutex_
  std::thread thread_;              // last: started once the rest is set up
};

}  // namespace lumenhall
