/*
 * Asks getifaddrs for the machine's interface addresses and returns the IPv4 and IPv6 ones, each
 * with a prefix length counted from its netmask. A failed call gives an empty list, which looks
 * the same as a machine without addresses.
 */
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/url_origin.h"

namespace lumenhall {
namespace {

int PrefixLength(const uint8_t* mask, size_t length) {
  int bits = 0;
  for (size_t i = 0; i < length; ++i) {
    for (uint8_t bit = 0x80; bit != 0 && (mask[i] & bit) != 0; bit >>= 1) ++bits;
    if (mask[i] != 0xFF) break;
  }
  return bits;
}

}  // namespace

std::vector<ClientAddress> ReadClientAddresses() {
  std::vector<ClientAddress> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so this comes before sa_family is read.
    if (entry->ifa_addr == nullptr) continue;
    ClientAddress address;
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      std::memcpy(address.bytes, &in->sin_addr, 4);
      // Without a netmask the prefix stays 0.
      if (entry->ifa_netmask != nullptr) {
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        address.prefix = PrefixLength(reinterpret_cast<const uint8_t*>(&mask->sin_addr), 4);
      }
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      address.v6 = true;
      std::memcpy(address.bytes, &in->sin6_addr, 16);
      if (entry->ifa_netmask != nullptr) {
        const auto* mask = reinterpret_cast<const sockaddr_in6*>(entry->ifa_netmask);
        address.prefix = PrefixLength(reinterpret_cast<const uint8_t*>(&mask->sin6_addr), 16);
      }
    } else {
      continue;
    }
    found.push_back(address);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace lumenhall
