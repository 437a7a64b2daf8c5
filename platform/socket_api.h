// The system's socket headers: Winsock2 on Windows, the POSIX ones elsewhere. The one place
// that chooses between them; sockets are ints on both (a SOCKET fits one on 32-bit Windows).
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
