/*
 * Parses the GENA headers of subscriptions and events, steps event keys, and asks the system which
 * local address faces a server. The functions share no state and can be called in any order.
 * Failure comes back as false or as an empty string, and the socket opened for the route lookup is
 * closed before its function returns.
 */
#include "upnp/events/gena.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/socket_api.h"
#include "upnp/events/event_body.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace lumenhall {

namespace {

void CloseSocket(int fd) {
#if defined(_WIN32)
  closesocket(static_cast<SOCKET>(fd));
#else
  close(fd);
#endif
}

}  // namespace

bool ParseSubscriptionTimeout(std::string_view header, uint32_t* seconds) {
  header = TrimSpace(header);
  if (EqualsIgnoreCase(header, "infinite") || EqualsIgnoreCase(header, "Second-infinite")) {
    *seconds = kInfiniteSubscriptionSeconds;
    return true;
  }
  if (!StartsWithIgnoreCase(header, "Second-")) return false;
  uint32_t value = 0;
  // For "Second-1800" the seven characters of the prefix are cut and "1800" is parsed. "Second-0"
  // is refused, and *seconds then keeps its old value.
  if (!ParseUnsigned32(header.substr(7), &value) || value == 0) return false;
  *seconds = value;
  return true;
}

bool ParseEventKey(std::string_view header, uint32_t* key) {
  return ParseUnsigned32(header, key);
}

uint32_t NextEventKey(uint32_t key) {
  // Tested before adding, because the unsigned sum would wrap 0xffffffff to 0.
  return key == 0xffffffffu ? 1u : key + 1u;
}

bool IsDottedIpv4(std::string_view text) {
  if (text.empty() || text.size() > 15) return false;
  in_addr address{};
  std::string copy(text);
  return inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

std::string LocalAddressToward(const std::string& remoteAddress, uint16_t remotePort) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(remotePort == 0 ? 80 : remotePort);
  if (inet_pton(AF_INET, remoteAddress.c_str(), &remote.sin_addr) != 1) return std::string();
  int fd = static_cast<int>(socket(AF_INET, SOCK_DGRAM, 0));
  if (fd < 0) return std::string();
  // A datagram socket's connect only picks the route and the local address; nothing is sent.
  std::string local;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
    sockaddr_in own{};
    socklen_t length = sizeof own;
    char text[INET_ADDRSTRLEN] = {};
    // If a step fails or the address is still the wildcard, local stays empty.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) == 0 &&
        own.sin_addr.s_addr != htonl(INADDR_ANY) &&
        inet_ntop(AF_INET, &own.sin_addr, text, sizeof text) != nullptr) {
      local = text;
    }
  }
  CloseSocket(fd);
  return local;
}

}  // namespace lumenhall
