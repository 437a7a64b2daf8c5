// The network on Windows: the adapters from GetAdaptersAddresses, by their friendly names.
#include <set>
#include <vector>

#include "host/network.h"
#include "host/system_windows.h"
#include "platform/adapter_table_windows.h"

namespace lumenhall {
namespace host {

std::vector<std::string> SearchedInterfaceNames() {
  std::vector<std::string> names;
  std::vector<unsigned char> table = AdapterTable(AF_INET);
  std::set<std::string> seen;
  for (IP_ADAPTER_ADDRESSES* at = FirstAdapter(table); at != nullptr; at = at->Next) {
    if (at->OperStatus != IfOperStatusUp || at->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if (at->FirstUnicastAddress == nullptr) continue;
    std::string name = Narrow(at->FriendlyName);
    if (!name.empty() && seen.insert(name).second) names.push_back(name);
  }
  return names;
}

}  // namespace host
}  // namespace lumenhall
