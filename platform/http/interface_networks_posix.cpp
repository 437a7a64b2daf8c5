/*
 * Builds the list of networks this machine is attached to from the system's interface table: one
 * entry per IPv4 or IPv6 address of an interface that is up, with the prefix length counted from
 * its netmask.
 */
#include <ifaddrs.h>
#include <net/if.h>

#include <cstring>

#include "platform/http/proxy_choice.h"
#include "platform/socket_api.h"

namespace lumenhall {

namespace {

int PrefixLength(const uint8_t* mask, size_t bytes) {
  int length = 0;
  for (size_t i = 0; i < bytes; ++i) {
    for (int bit = 7; bit >= 0 && (mask[i] >> bit) & 1; --bit) ++length;
    if (mask[i] != 0xFF) break;
  }
  return length;
}

}  // namespace

std::vector<LocalNetwork> InterfaceNetworks() {
  std::vector<LocalNetwork> networks;
  ifaddrs* list = nullptr;
  // On failure the list is empty, so callers are left with their fixed address ranges.
  if (getifaddrs(&list) != 0) return networks;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Both pointers may be null in an entry, and both are read below.
    if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    LocalNetwork network;
    network.family = entry->ifa_addr->sa_family;
    if (network.family == AF_INET) {
      std::memcpy(network.address, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr,
                  4);
      network.prefixLength =
          PrefixLength(reinterpret_cast<const uint8_t*>(
                           &reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr),
                       4);
    } else if (network.family == AF_INET6) {
      std::memcpy(network.address,
                  &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, 16);
      network.prefixLength =
          PrefixLength(reinterpret_cast<const uint8_t*>(
                           &reinterpret_cast<const sockaddr_in6*>(entry->ifa_netmask)->sin6_addr),
                       16);
    } else {
      continue;
    }
    networks.push_back(network);
  }
  freeifaddrs(list);
  return networks;
}

}  // namespace lumenhall
