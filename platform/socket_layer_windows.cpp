/*
 * Pairs each successful WSAStartup with one WSACleanup and traces a refusal.
 */
#include "platform/socket_layer.h"

#include <winsock2.h>

#include "platform/trace.h"

namespace lumenhall {

SocketLayer::SocketLayer() {
  WSADATA data;
  int error = WSAStartup(MAKEWORD(2, 0), &data);
  started_ = error == 0;
  if (!started_) Trace("socket layer", "WSAStartup 2.0 failed: %d", error);
}

SocketLayer::~SocketLayer() {
  // A failed WSAStartup holds no reference to give back.
  if (started_) WSACleanup();
}

}  // namespace lumenhall
