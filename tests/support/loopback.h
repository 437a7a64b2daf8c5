// Sockets on 127.0.0.1 for the tests' own servers and peers.
#pragma once

#include <cstdint>

namespace lumenhall {

// A TCP listener on 127.0.0.1 at a port the system picks (close-on-exec, blocking), with the
// given backlog; its port goes to *port. -1 when it cannot be made.
int ListenOnLoopback(int backlog, uint16_t* port);

// A TCP port on 127.0.0.1 that was free a moment ago (0 when none could be found).
uint16_t FreeLoopbackPort();

// Starts a connection to 127.0.0.1:port; blocking unless nonBlocking. The socket, or -1 when
// a blocking connect failed.
int ConnectToLoopback(uint16_t port, bool nonBlocking = false);

}  // namespace lumenhall
