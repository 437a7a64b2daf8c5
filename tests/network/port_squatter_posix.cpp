/*
 * Holds a UDP socket on port 1900 from construction to destruction; a failed bind leaves bound_
 * false.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/network/port_squatter.h"

namespace lumenhall {

PortSquatter::PortSquatter() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  int on = 1;
  // Must precede bind, which otherwise fails while another socket holds the port.
  setsockopt(static_cast<int>(socket_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(1900);
  bound_ = bind(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
}

PortSquatter::~PortSquatter() { close(static_cast<int>(socket_)); }

}  // namespace lumenhall
