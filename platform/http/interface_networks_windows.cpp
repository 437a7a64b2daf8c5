#include <iphlpapi.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/http/proxy_choice.h"

namespace lumenhall {

std::vector<LocalNetwork> InterfaceNetworks() {
  std::vector<LocalNetwork> networks;
  ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<unsigned char> table(16 * 1024);
  ULONG size = static_cast<ULONG>(table.size());
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The table can grow between the two calls; a few tries are enough.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    table.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.data()), &size);
  }
  if (result != NO_ERROR) return networks;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr) continue;
      LocalNetwork network;
      network.family = address->sa_family;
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
