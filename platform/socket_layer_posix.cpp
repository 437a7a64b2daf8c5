/*
 * Reports the layer as started at once; POSIX sockets need no setup.
 */
#include "platform/socket_layer.h"

namespace lumenhall {

SocketLayer::SocketLayer() : started_(true) {}

SocketLayer::~SocketLayer() = default;

}  // namespace lumenhall
