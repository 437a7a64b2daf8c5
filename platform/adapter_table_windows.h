// The system's table of network adapters on Windows (GetAdaptersAddresses), read whole.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <iphlpapi.h>

#include <vector>

namespace lumenhall {

// The adapters of `family` (AF_INET, AF_INET6, AF_UNSPEC) with their addresses, without
// anycast, multicast and DNS server addresses: the bytes of the table, the first adapter at the
// start; empty when it cannot be read. The table can grow between the call that sizes it and
// the one that fills it: a few tries are enough.
inline std::vector<unsigned char> AdapterTable(ULONG family) {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  std::vector<unsigned char> table(16 * 1024);
  ULONG size = static_cast<ULONG>(table.size());
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    table.resize(size);
    result = GetAdaptersAddresses(family, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.data()), &size);
  }
  if (result != NO_ERROR || table.size() < sizeof(IP_ADAPTER_ADDRESSES)) table.clear();
  return table;
}

// The first adapter of a table that AdapterTable read; null for an empty one.
inline IP_ADAPTER_ADDRESSES* FirstAdapter(std::vector<unsigned char>& table) {
  return table.empty() ? nullptr : reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.data());
}

}  // namespace lumenhall
