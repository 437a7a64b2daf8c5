/*
 * Builds the same list of attached networks from the Windows adapter table: one entry per IPv4 or
 * IPv6 unicast address of an adapter that is up.
 */
#include <cstring>

#include "platform/adapter_table_windows.h"
#include "platform/http/proxy_choice.h"

namespace lumenhall {

std::vector<LocalNetwork> InterfaceNetworks() {
  std::vector<LocalNetwork> networks;
  // AF_UNSPEC asks for both address families in one table.
  std::vector<unsigned char> table = AdapterTable(AF_UNSPEC);
  for (auto* adapter = FirstAdapter(table); adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr) continue;
      LocalNetwork network;
      network.family = address->sa_family;
      // The system gives the prefix length itself, so no mask is counted. The address keeps its
      // host bits; InPrefix compares only the leading prefixLength bits.
      network.prefixLength = unicast->OnLinkPrefixLength;
      if (network.family == AF_INET) {
        std::memcpy(network.address, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
      } else if (network.family == AF_INET6) {
        std::memcpy(network.address, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr,
                    16);
      } else {
        continue;
      }
      networks.push_back(network);
    }
  }
  return networks;
}

}  // namespace lumenhall
