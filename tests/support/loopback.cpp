/*
 * Makes loopback listeners and a UDP socket that wakes waiting threads by sending to itself. Both
 * bind to port 0, so that the system picks a port, then ask LocalPort which one they got.
 */
#include "tests/support/loopback.h"

#include "platform/socket_api.h"

namespace lumenhall {

namespace {

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

uint16_t LocalPort(int s) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

int ListenOnLoopback(int backlog, uint16_t* port) {
  int s = NewSocket(SOCK_STREAM);
  if (s < 0) return -1;
  sockaddr_in address = LoopbackAddress(0);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, backlog) != 0) {
    CloseSocket(s);
    return -1;
  }
  // Port 0 is LocalPort's failure value; callers could not connect to such a listener, so it is
  // closed and reported as -1.
  const uint16_t bound = LocalPort(s);
  if (bound == 0) {
    CloseSocket(s);
    return -1;
  }
  if (port) *port = bound;
  return s;
}

uint16_t FreeLoopbackPort() {
  uint16_t port = 0;
  int s = ListenOnLoopback(1, &port);
  if (s < 0) return 0;
  // Nothing reserves the port after this: another process may bind it before the caller does.
  CloseSocket(s);
  return port;
}

WakeSocket::WakeSocket() {
  int s = NewSocket(SOCK_DGRAM);
  if (s < 0) return;
  sockaddr_in address = LoopbackAddress(0);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Connecting to its own bound port brings the datagram from Set back to this same socket.
    address = LoopbackAddress(LocalPort(s));
    if (address.sin_port != 0 &&
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // Stored only once connected; on any failure socket_ stays -1, and Set does nothing.
      socket_ = s;
      return;
    }
  }
  CloseSocket(s);
}

WakeSocket::~WakeSocket() {
  if (socket_ >= 0) CloseSocket(socket_);
}

void WakeSocket::Set() {
  // Nobody reads the datagram: the socket stays readable for every wait from now on.
  const char byte = 0;
  if (socket_ >= 0) SendSome(socket_, &byte, 1);
}

}  // namespace lumenhall
