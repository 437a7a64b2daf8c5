/*
 * Collects the IPv4 and IPv6 unicast addresses of each adapter in the table, with the on-link
 * prefix length that Windows gives as a number, so no netmask is counted.
 */
#include <cstring>

#include "platform/adapter_table_windows.h"
#include "platform/url_origin.h"

namespace lumenhall {

std::vector<ClientAddress> ReadClientAddresses() {
  std::vector<ClientAddress> found;
  std::vector<unsigned char> table = AdapterTable(AF_UNSPEC);
  for (auto* adapter = FirstAdapter(table); adapter != nullptr; adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr) continue;
      ClientAddress mine;
      if (address->sa_family == AF_INET) {
        std::memcpy(mine.bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
      } else if (address->sa_family == AF_INET6) {
        mine.v6 = true;
        std::memcpy(mine.bytes, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
      } else {
        continue;
      }
      mine.prefix = unicast->OnLinkPrefixLength;
      found.push_back(mine);
    }
  }
  return found;
}

}  // namespace lumenhall
