#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

int ListenOnLoopback(int backlog, uint16_t* port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in address = LoopbackAddress(0);
  socklen_t size = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, backlog) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(s);
    return -1;
  }
  if (port) *port = ntohs(address.sin_port);
  return s;
}

uint16_t FreeLoopbackPort() {
  uint16_t port = 0;
  int s = ListenOnLoopback(1, &port);
  if (s < 0) return 0;
  close(s);
  return port;
}

int ConnectToLoopback(uint16_t port, bool nonBlocking) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (s < 0) return -1;
  sockaddr_in address = LoopbackAddress(port);
  // A non-blocking connect normally fails here with EINPROGRESS, so the caller has to learn the
  // outcome from the socket.
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && !nonBlocking) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace lumenhall
