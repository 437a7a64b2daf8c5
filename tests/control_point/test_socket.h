// The few socket calls whose names or flags differ between the systems, for the control point
// suites' own peers; the one place in them that chooses (the sockets themselves are the
// system's, through platform/socket_api.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/socket_api.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lumenhall {

#if defined(_WIN32)
constexpr int kSendFlags = 0;
constexpr int kShutdownSend = SD_SEND;
inline void CloseTestSocket(int fd) {
  closesocket(static_cast<SOCKET>(fd));
}
inline void SetNonBlocking(int fd) {
  u_long on = 1;
  ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &on);
}
#else
constexpr int kSendFlags = MSG_NOSIGNAL;  // a peer gone is an error, never a signal
constexpr int kShutdownSend = SHUT_WR;
inline void CloseTestSocket(int fd) {
  close(fd);
}
inline void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}
#endif

// A TCP listener on `address` (dotted IPv4) at a port the system picks, with that backlog; the
// port in *port. -1 when it cannot be made.
inline int ListenOn(const std::string& address, int backlog, uint16_t* port) {
  const int fd = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
  if (fd < 0) return -1;
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &bound.sin_addr);
  socklen_t length = sizeof bound;
  if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
      listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    CloseTestSocket(fd);
    return -1;
  }
  *port = ntohs(bound.sin_port);
  return fd;
}

// Whether fd became readable within ms.
inline bool WaitReadable(int fd, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  return select(fd + 1, &set, nullptr, nullptr, &wait) > 0;
}

}  // namespace lumenhall
