// The few socket calls whose names or flags differ between the systems, for the control point
// suites' own peers; the one place in them that chooses (the sockets themselves are the
// system's, through platform/socket_api.h).
#pragma once

#include "platform/socket_api.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace lumenhall {

#if defined(_WIN32)
constexpr int kSendFlags = 0;
constexpr int kShutdownSend = SD_SEND;
inline void CloseTestSocket(int fd) {
  closesocket(static_cast<SOCKET>(fd));
}
#else
constexpr int kSendFlags = MSG_NOSIGNAL;  // a peer gone is an error, never a signal
constexpr int kShutdownSend = SHUT_WR;
inline void CloseTestSocket(int fd) {
  close(fd);
}
#endif

}  // namespace lumenhall
