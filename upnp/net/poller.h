// The readiness wait of the event loop and its wake-up channel, over the system's own call
// (epoll and an eventfd on Linux, select and a loopback socket on Windows).
//
// Threads: a Poller belongs to the loop thread. Waker::Signal may be called from any thread;
// the rest of the Waker belongs to the loop thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/socket_layer.h"

namespace lumenhall {

// Readiness bits, in watches and in events (the values of epoll's).
constexpr uint32_t kPollReadable = 0x001;
constexpr uint32_t kPollWritable = 0x004;
constexpr uint32_t kPollError = 0x008;
constexpr uint32_t kPollHangUp = 0x010;

struct PollEvent {
  uint64_t data;    // what the watch was added with
  uint32_t events;  // kPoll* bits
};

class Poller {
 public:
  Poller();
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  bool Valid() const;
  // False when the descriptor cannot be watched.
  bool Add(int fd, uint32_t events, uint64_t data);
  // False when the system no longer knows the descriptor (closed without a Remove).
  bool Modify(int fd, uint32_t events, uint64_t data);
  void Remove(int fd);
  // Waits up to timeoutMs (-1: no limit) and fills up to capacity events. The count; 0 on a
  // time-out or an interruption; -1 when waiting failed for good.
  int Wait(PollEvent* events, int capacity, int timeoutMs);

 private:
  struct Watch {
    uint32_t events;
    uint64_t data;
  };
  SocketLayer sockets_;
  int fd_ = -1;                  // the epoll descriptor (Linux)
  std::map<int, Watch> watches_;  // the watched sockets (Windows)
};

class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  bool Valid() const { return fd_ >= 0; }
  // Becomes readable after Signal, until Drain.
  int Descriptor() const { return fd_; }
  // Any thread. A signal that finds the channel full still wakes the loop.
  void Signal();
  void Drain();

 private:
  SocketLayer sockets_;
  int fd_ = -1;
};

}  // namespace lumenhall
