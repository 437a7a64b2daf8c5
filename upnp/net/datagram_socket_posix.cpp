/*
 * Implements the SSDP socket calls on BSD sockets. A descriptor is opened first, then bound either
 * as the group listener or as a searcher on one interface, and closed by the caller. Addresses
 * from the interface list are of the form that BindSearcher and ChangeGroupMembership take. Only
 * opening, binding and receiving report failure; sending and membership changes drop theirs.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>

#include "upnp/net/datagram_socket.h"

namespace lumenhall {

// Both flags go into the creating call, so a program started by another thread cannot inherit the
// descriptor in between.
int OpenDatagramSocket() { return socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

void CloseDatagramSocket(int fd) { close(fd); }

bool BindGroupListener(int fd, const sockaddr_in& group) {
  int on = 1;
  // Port sharing has to be set before bind to count for it. The results are ignored, so bind alone
  // decides success.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  // Bound to the group address, the socket sees only the group's datagrams, not unicast
  // traffic that another process on the host expects on port 1900.
  return bind(fd, reinterpret_cast<const sockaddr*>(&group), sizeof group) == 0;
}

bool BindSearcher(int fd, in_addr address, int ttl) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr = address;
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  // The port stays 0, so the system picks a free one.
  return bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
         setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) == 0;
}

void ChangeGroupMembership(int fd, in_addr group, in_addr interfaceAddress, bool join) {
  ip_mreq membership{};
  membership.imr_multiaddr = group;
  membership.imr_interface = interfaceAddress;
  setsockopt(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &membership,
             sizeof membership);
}

void SendDatagram(int fd, const std::string& datagram, const sockaddr_in& to) {
  sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
         reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// An empty datagram gives 0, which differs from the -1 of nothing waiting. With a capacity of
// 2048, a datagram of 3000 bytes returns 3000.
int64_t ReceiveDatagram(int fd, char* buffer, size_t capacity, sockaddr_in* sender) {
  socklen_t senderSize = sizeof *sender;
  // A truncated datagram reports its full size.
  return recvfrom(fd, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(sender),
                  &senderSize);
}

std::vector<in_addr> MulticastInterfaces(size_t most) {
  std::vector<in_addr> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs lists interfaces without an address too, with a null ifa_addr.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_MULTICAST) == 0) continue;
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    bool known = std::any_of(found.begin(), found.end(),
                             [&](const in_addr& a) { return a.s_addr == address.s_addr; });
    if (!known && found.size() < most) found.push_back(address);
  }
  // The addresses were copied by value, so found does not depend on the freed list.
  freeifaddrs(list);
  return found;
}

}  // namespace lumenhall
