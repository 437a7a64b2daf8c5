// Sockets on 127.0.0.1 for the tests' own servers and peers, over the POSIX socket calls or
// Winsock (loopback_posix.cpp, loopback_windows.cpp). Sockets are ints on both systems; on
// Windows the socket layer is started on first use and stays started until the process ends.
// Every call is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumenhall {

// A TCP listener on 127.0.0.1 at a port the system picks (close-on-exec, blocking), with the
// given backlog; its port goes to *port. -1 when it cannot be made.
int ListenOnLoopback(int backlog, uint16_t* port);

// The port a socket is bound to; 0 when it cannot be told.
uint16_t LocalPort(int socket);

// A TCP port on 127.0.0.1 that was free a moment ago (0 when none could be found).
uint16_t FreeLoopbackPort();

// Starts a connection to 127.0.0.1:port; blocking unless nonBlocking. The socket, or -1 when
// a blocking connect failed.
int ConnectToLoopback(uint16_t port, bool nonBlocking = false);

// A new IPv4 socket of that type (SOCK_STREAM, SOCK_DGRAM), close-on-exec; -1 on failure.
int NewSocket(int type);
// The next connection of a listener, or -1.
int AcceptConnection(int listener);
void CloseSocket(int socket);
// Bytes sent (never a signal for a peer that went away), or -1.
int64_t SendSome(int socket, const void* data, size_t length);
// Bytes received, 0 when the peer closed, -1 on failure.
int64_t ReceiveSome(int socket, void* data, size_t length);

// A loopback socket that turns readable for good once Set is called, so that every wait on it
// (WaitReadable) ends: the stop signal of a server's threads.
class WakeSocket {
 public:
  WakeSocket();
  ~WakeSocket();
  WakeSocket(const WakeSocket&) = delete;
  WakeSocket& operator=(const WakeSocket&) = delete;

  bool Valid() const { return socket_ >= 0; }
  void Set();
  int Socket() const { return socket_; }

 private:
  int socket_ = -1;  // a UDP socket connected to itself
};

enum class WaitResult { kReadable, kWoken, kTimedOut, kFailed };

// Waits up to timeoutMs milliseconds (-1: without limit) until socket is readable (data, or
// the peer closed) or wake was set; wake wins when both are.
WaitResult WaitReadable(int socket, const WakeSocket& wake, int timeoutMs);

}  // namespace lumenhall
