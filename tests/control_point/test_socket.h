// The few socket calls whose names or flags differ between the systems, for the control point
// suites' own peers; the one place in them that chooses (the sockets themselves are the
// system's, through platform/socket_api.h).
#pragma once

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

// Whether fd became readable within ms.
inline bool WaitReadable(int fd, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  return select(fd + 1, &set, nullptr, nullptr, &wait) > 0;
}

}  // namespace lumenhall
