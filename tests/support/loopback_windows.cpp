// The test sockets over Winsock 2: select for the waits, as the event loop's poller does.
#include "platform/socket_api.h"
#include "platform/socket_layer.h"
#include "tests/support/loopback.h"

namespace lumenhall {
namespace {

// Started before the first socket and held until the process ends.
bool SocketLayerStarted() {
  static SocketLayer layer;
  return layer.Started();
}

}  // namespace

int NewSocket(int type) {
  if (!SocketLayerStarted()) return -1;
  SOCKET s = socket(AF_INET, type, 0);
  // SOCKET is unsigned, so a failure is not below zero by itself; mapping INVALID_SOCKET to -1
  // lets callers test for < 0 as they do with POSIX descriptors.
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

int ConnectToLoopback(uint16_t port, bool nonBlocking) {
  int s = NewSocket(SOCK_STREAM);
  if (s < 0) return -1;
  if (nonBlocking) {
    u_long on = 1;
    // The mode has to be set before connect, which would otherwise block until the connection is
    // made or refused.
    ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &on);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(static_cast<SOCKET>(s), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      !nonBlocking) {
    closesocket(static_cast<SOCKET>(s));
    return -1;
  }
  return s;
}

int AcceptConnection(int listener) {
  SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

void CloseSocket(int socket) {
  closesocket(static_cast<SOCKET>(socket));
}

int64_t SendSome(int socket, const void* data, size_t length) {
  return send(static_cast<SOCKET>(socket), static_cast<const char*>(data), static_cast<int>(length),
              0);
}

int64_t ReceiveSome(int socket, void* data, size_t length) {
  return recv(static_cast<SOCKET>(socket), static_cast<char*>(data), static_cast<int>(length), 0);
}

WaitResult WaitReadable(int socket, const WakeSocket& wake, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(static_cast<SOCKET>(wake.Socket()), &readable);
  FD_SET(static_cast<SOCKET>(socket), &readable);
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. A negative
  // timeout never uses this value, because select then gets a null limit and waits without end.
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int n = select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &limit);
  if (n < 0) return WaitResult::kFailed;
  if (n == 0) return WaitResult::kTimedOut;
  // select leaves only the ready sockets in the set. The wake socket is tested first, so a stop
  // wins when both are ready.
  if (FD_ISSET(static_cast<SOCKET>(wake.Socket()), &readable)) return WaitResult::kWoken;
  return WaitResult::kReadable;
}

}  // namespace lumenhall
