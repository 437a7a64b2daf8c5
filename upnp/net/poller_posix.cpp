/*
 * Waits for descriptor readiness with epoll and lets other threads break the wait through an
 * eventfd. Each registration carries a 64-bit value that Wait hands back, so the poller keeps no
 * table of its own. A Waker interrupts the wait only while its descriptor is registered as
 * readable.
 */
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "upnp/net/poller.h"

namespace lumenhall {

static_assert(kPollReadable == EPOLLIN && kPollWritable == EPOLLOUT && kPollError == EPOLLERR &&
                  kPollHangUp == EPOLLHUP,
              "the readiness bits are epoll's");

Poller::Poller() : fd_(epoll_create1(EPOLL_CLOEXEC)) {}

Poller::~Poller() {
  if (fd_ >= 0) close(fd_);
}

bool Poller::Valid() const { return fd_ >= 0; }

bool Poller::Add(int fd, uint32_t events, uint64_t data) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = data;
  return epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool Poller::Modify(int fd, uint32_t events, uint64_t data) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = data;
  return epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void Poller::Remove(int fd) { epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr); }

int Poller::Wait(PollEvent* events, int capacity, int timeoutMs) {
  constexpr int kMost = 64;
  epoll_event ready[kMost];
  // At most 64 events are taken per call, whatever the capacity; descriptors left over stay ready
  // for a later call.
  int count = epoll_wait(fd_, ready, capacity < kMost ? capacity : kMost, timeoutMs);
  if (count < 0) return errno == EINTR ? 0 : -1;
  for (int i = 0; i < count; ++i) {
    events[i].data = ready[i].data.u64;
    events[i].events = ready[i].events;
  }
  return count;
}

Waker::Waker() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
  if (fd_ >= 0) close(fd_);
}

void Waker::Signal() {
  uint64_t one = 1;
  // A full counter still wakes the loop, so a failed write loses nothing.
  (void)!write(fd_, &one, sizeof one);
}

void Waker::Drain() {
  // One read takes the whole count and resets it to zero, so several signals collapse into one
  // wake-up.
  uint64_t count = 0;
  (void)!read(fd_, &count, sizeof count);
}

}  // namespace lumenhall
