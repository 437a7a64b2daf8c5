/*
 * Holds a UDP socket on port 1900, within its own Winsock reference, for the object's lifetime.
 */
#include <winsock2.h>

#include "tests/network/port_squatter.h"

namespace lumenhall {

PortSquatter::PortSquatter() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);  // one more reference to Winsock, released below
  socket_ = static_cast<intptr_t>(::socket(AF_INET, SOCK_DGRAM, 0));
  BOOL on = TRUE;
  setsockopt(static_cast<SOCKET>(socket_), SOL_SOCKET, SO_REUSEADDR,
             reinterpret_cast<const char*>(&on), sizeof on);
  // The zeroed sin_addr is INADDR_ANY, so the bind covers all local addresses.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(1900);
  bound_ = bind(static_cast<SOCKET>(socket_), reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
}

PortSquatter::~PortSquatter() {
  // Closed before the cleanup, since the last WSACleanup ends Winsock for the process.
  closesocket(static_cast<SOCKET>(socket_));
  WSACleanup();
}

}  // namespace lumenhall
