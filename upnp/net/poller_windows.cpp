// select() rather than WSAPoll: WSAPoll does not report a failed connect on every Windows
// version, select reports it in the exception set. The sets are sized for every socket the
// stack can have at once (the SSDP sockets and the HTTP transfers).
#define FD_SETSIZE 256
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/trace.h"
#include "upnp/net/poller.h"

namespace lumenhall {

static_assert(sizeof(SOCKET) == sizeof(int), "a SOCKET fits an int on 32-bit Windows");

Poller::Poller() : fd_(sockets_.Started() ? 0 : -1) {}

Poller::~Poller() = default;

bool Poller::Valid() const { return fd_ >= 0; }

bool Poller::Add(int fd, uint32_t events, uint64_t data) {
  if (watches_.size() >= FD_SETSIZE || watches_.count(fd) != 0) return false;
  watches_[fd] = Watch{events, data};
  return true;
}

bool Poller::Modify(int fd, uint32_t events, uint64_t data) {
  auto found = watches_.find(fd);
  if (found == watches_.end()) return false;
  found->second = Watch{events, data};
  return true;
}

void Poller::Remove(int fd) { watches_.erase(fd); }

int Poller::Wait(PollEvent* events, int capacity, int timeoutMs) {
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  for (const auto& [fd, watch] : watches_) {
    SOCKET socket = static_cast<SOCKET>(fd);
    if (watch.events & kPollReadable) FD_SET(socket, &readable);
    if (watch.events & kPollWritable) FD_SET(socket, &writable);
    FD_SET(socket, &failed);
  }
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  int ready = select(0, &readable, &writable, &failed, timeoutMs < 0 ? nullptr : &limit);
  if (ready == SOCKET_ERROR) {
    int error = WSAGetLastError();
    if (error == WSAEINTR) return 0;
    Trace("event loop", "select failed: %d", error);
    return -1;
  }
  int count = 0;
  for (const auto& [fd, watch] : watches_) {
    if (count == capacity) break;
    SOCKET socket = static_cast<SOCKET>(fd);
    uint32_t bits = 0;
    if (FD_ISSET(socket, &readable)) bits |= kPollReadable;
    if (FD_ISSET(socket, &writable)) bits |= kPollWritable;
    // A failed connect: the owner reads or writes to learn the error, as after EPOLLERR.
    if (FD_ISSET(socket, &failed)) bits |= kPollError | (watch.events & (kPollReadable | kPollWritable));
    if (bits != 0) events[count++] = PollEvent{watch.data, bits};
  }
  return count;
}

// A datagram socket on loopback connected to itself: Signal sends it a byte, which makes it
// readable, and Drain reads every byte back.
Waker::Waker() {
  if (!sockets_.Started()) return;
  SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  u_long nonBlocking = 1;
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
    Trace("event loop", "no loopback wake-up socket: %d", WSAGetLastError());
    closesocket(socket);
    return;
  }
  fd_ = static_cast<int>(socket);
}

Waker::~Waker() {
  if (fd_ >= 0) closesocket(static_cast<SOCKET>(fd_));
}

void Waker::Signal() {
  char one = 1;
  send(static_cast<SOCKET>(fd_), &one, 1, 0);
}

void Waker::Drain() {
  char bytes[64];
  while (recv(static_cast<SOCKET>(fd_), bytes, sizeof bytes, 0) > 0) {
  }
}

}  // namespace lumenhall
