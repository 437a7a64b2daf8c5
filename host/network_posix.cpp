// The network on Linux: the interfaces from getifaddrs.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <set>

#include "host/network.h"

namespace lumenhall {
namespace host {

std::vector<std::string> SearchedInterfaceNames() {
  std::vector<std::string> names;
  ifaddrs* addresses = nullptr;
  if (getifaddrs(&addresses) != 0) return names;
  std::set<std::string> seen;
  for (ifaddrs* at = addresses; at != nullptr; at = at->ifa_next) {
    // getifaddrs lists one entry per address, and ifa_addr may be null, so that test comes before
    // the family is read.
    if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET) continue;
    if ((at->ifa_flags & IFF_UP) == 0 || (at->ifa_flags & IFF_LOOPBACK) != 0) continue;
    // An interface with two IPv4 addresses comes up twice; the set lets its name through once, in
    // list order.
    if (seen.insert(at->ifa_name).second) names.push_back(at->ifa_name);
  }
  freeifaddrs(addresses);
  return names;
}

}  // namespace host
}  // namespace lumenhall
