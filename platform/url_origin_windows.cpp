#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <iphlpapi.h>

#include <cstring>

#include "platform/url_origin.h"

namespace lumenhall {

std::vector<ClientAddress> ReadClientAddresses() {
  std::vector<ClientAddress> found;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<unsigned char> table(16 * 1024);
  ULONG size = static_cast<ULONG>(table.size());
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The table can grow between the two calls; a few tries are enough.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    table.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.data()), &size);
  }
  if (result != NO_ERROR) return found;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.data()); adapter != nullptr;
       adapter = adapter->Next) {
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
