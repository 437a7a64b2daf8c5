// The network on Windows: the adapters from GetAdaptersAddresses, by their friendly names.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <set>
#include <vector>

#include "host/network.h"
#include "host/system_windows.h"

namespace lumenhall {
namespace host {

namespace {

constexpr int kAdapterListTries = 4;

}  // namespace

std::vector<std::string> SearchedInterfaceNames() {
  std::vector<std::string> names;
  ULONG size = 16 * 1024;
  std::vector<char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < kAdapterListTries && result == ERROR_BUFFER_OVERFLOW;
       ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(
        AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return names;
  std::set<std::string> seen;
  for (auto* at = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); at != nullptr;
       at = at->Next) {
    if (at->OperStatus != IfOperStatusUp || at->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if (at->FirstUnicastAddress == nullptr) continue;
    std::string name = Narrow(at->FriendlyName);
    if (!name.empty() && seen.insert(name).second) names.push_back(name);
  }
  return names;
}

}  // namespace host
}  // namespace lumenhall
