#include <winsock2.h>

#include "platform/http/socket_error.h"

namespace lumenhall {
namespace {

// Winsock's codes for what a transfer meets, in the words the POSIX systems use for theirs,
// so that a cause reads alike everywhere. The C runtime's conversion knows none of them.
struct Words {
  long code;
  const char* text;
};

constexpr Words kWords[] = {
    {WSAECONNREFUSED, "connection refused"},
    {WSAECONNRESET, "connection reset by peer"},
    {WSAECONNABORTED, "software caused connection abort"},
    {WSAETIMEDOUT, "connection timed out"},
    {WSAENETUNREACH, "network is unreachable"},
    {WSAEHOSTUNREACH, "no route to host"},
    {WSAENETDOWN, "network is down"},
    {WSAENETRESET, "network dropped connection on reset"},
    {WSAEHOSTDOWN, "host is down"},
    {WSAEADDRNOTAVAIL, "cannot assign requested address"},
    {WSAEADDRINUSE, "address already in use"},
    {WSAEACCES, "permission denied"},
    {WSAENOBUFS, "no buffer space available"},
    {WSAEMFILE, "too many open files"},
    {WSAESHUTDOWN, "cannot send after transport endpoint shutdown"},
    {WSAHOST_NOT_FOUND, "host name not found"},
};

}  // namespace

std::string SocketErrorText(long code) {
  for (const Words& words : kWords) {
    if (words.code == code) return words.text;
  }
  return "socket error " + std::to_string(code);
}

}  // namespace lumenhall
