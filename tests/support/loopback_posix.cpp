// The test sockets over the POSIX calls.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/socket_api.h"
#include "tests/support/loopback.h"

namespace lumenhall {

int NewSocket(int type) {
  return socket(AF_INET, type | SOCK_CLOEXEC, 0);
}

int ConnectToLoopback(uint16_t port, bool nonBlocking) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (s < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // A non-blocking connect normally returns -1 with EINPROGRESS while the handshake goes on, so
  // its result is ignored and the caller gets a socket that may not be connected yet.
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && !nonBlocking) {
    close(s);
    return -1;
  }
  return s;
}

int AcceptConnection(int listener) {
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

void CloseSocket(int socket) {
  close(socket);
}

int64_t SendSome(int socket, const void* data, size_t length) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it, SIGPIPE
  // would by default end the test process.
  return send(socket, data, length, MSG_NOSIGNAL);
}

int64_t ReceiveSome(int socket, void* data, size_t length) {
  return recv(socket, data, length, 0);
}

WaitResult WaitReadable(int socket, const WakeSocket& wake, int timeoutMs) {
  for (;;) {
    pollfd p[2] = {{wake.Socket(), POLLIN, 0}, {socket, POLLIN, 0}};
    const int n = poll(p, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WaitResult::kFailed;
    if (n == 0) return WaitResult::kTimedOut;
    // The wake socket is looked at first, so a stop wins over waiting data. A hangup or error on
    // socket also ends up as kReadable, and the next receive reports it.
    if (p[0].revents != 0) return WaitResult::kWoken;
    return WaitResult::kReadable;
  }
}

}  // namespace lumenhall
