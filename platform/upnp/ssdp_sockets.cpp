/*
 * Sends SSDP searches and receives SSDP datagrams over IPv4, with one listener bound to the
 * multicast group and one searcher socket per usable interface address. Search first lets
 * RefreshInterfaces match the searchers, and the listener's group memberships, to the addresses
 * present now, then sends through each searcher. The loop calls Drain when a socket has data, and
 * Drain passes the datagrams to the receiver. The sockets share one receive buffer and are
 * unwatched through the loop when closed, so the loop must outlive this object.
 */
#include "platform/upnp/ssdp_sockets.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/trace.h"
#include "platform/upnp/ssdp_message.h"

namespace lumenhall {

namespace {

sockaddr_in GroupAddress() {
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kSsdpPort);
  inet_pton(AF_INET, kSsdpMulticastAddress, &group.sin_addr);
  return group;
}

// The IPv4 addresses of the interfaces that are up and can do multicast, one per interface.
std::vector<in_addr> MulticastInterfaces() {
  std::vector<in_addr> found;
  ifaddrs* list = nullptr;
  // A failure gives an empty list, which RefreshInterfaces takes as no interface left.
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_MULTICAST) == 0) continue;
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    bool known = std::any_of(found.begin(), found.end(),
                             [&](const in_addr& a) { return a.s_addr == address.s_addr; });
    if (!known && found.size() < kSsdpMaxInterfaces) found.push_back(address);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

SsdpSockets::SsdpSockets(LoopCore* loop, Receiver receiver)
    : loop_(loop), receiver_(std::move(receiver)), buffer_(kSsdpMaxDatagramSize + 1) {
  OpenListener();
}

SsdpSockets::~SsdpSockets() {
  for (const Searcher& searcher : searchers_) Close(searcher.fd);
  if (listener_ >= 0) Close(listener_);
}

// Unwatch comes first, while the number still belongs to this socket; after close it could be
// given to another descriptor.
void SsdpSockets::Close(int fd) {
  loop_->Unwatch(fd);
  close(fd);
}

void SsdpSockets::OpenListener() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  int on = 1;
  // Set before bind, where they take effect, so that the port can be shared with other sockets
  // that set them too.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  // Bound to the group address, the socket sees only the group's datagrams, not unicast
  // traffic that another process on the host expects on port 1900.
  sockaddr_in group = GroupAddress();
  if (bind(fd, reinterpret_cast<const sockaddr*>(&group), sizeof group) != 0 ||
      !loop_->Watch(fd, EPOLLIN, [this, fd](uint32_t) { Drain(fd); })) {
    Trace("ssdp", "%s:%u: cannot listen for announcements", kSsdpMulticastAddress,
          static_cast<unsigned>(kSsdpPort));
    close(fd);
    return;
  }
  // Set only once bind and Watch have both succeeded. Without a listener, searches can still be
  // sent and answered; RefreshInterfaces then skips the memberships.
  listener_ = fd;
}

void SsdpSockets::RefreshInterfaces() {
  std::vector<in_addr> current = MulticastInterfaces();
  sockaddr_in group = GroupAddress();
  for (auto it = searchers_.begin(); it != searchers_.end();) {
    bool present = std::any_of(current.begin(), current.end(),
                               [&](const in_addr& a) { return a.s_addr == it->address.s_addr; });
    if (present) {
      ++it;
      continue;
    }
    // The membership was joined by this address, so it has to be dropped by it too, before the
    // entry is erased.
    if (listener_ >= 0) {
      ip_mreq membership{};
      membership.imr_multiaddr = group.sin_addr;
      membership.imr_interface = it->address;
      setsockopt(listener_, IPPROTO_IP, IP_DROP_MEMBERSHIP, &membership, sizeof membership);
    }
    Close(it->fd);
    it = searchers_.erase(it);
  }
  for (const in_addr& address : current) {
    bool known = std::any_of(searchers_.begin(), searchers_.end(),
                             [&](const Searcher& s) { return s.address.s_addr == address.s_addr; });
    if (known) continue;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // An interface that fails here or below gets no entry, so the next refresh tries it again.
    if (fd < 0) continue;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one; answers to a search come back to this
    // socket at that port.
    local.sin_addr = address;
    int ttl = kSsdpMulticastTtl;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) != 0 ||
        !loop_->Watch(fd, EPOLLIN, [this, fd](uint32_t) { Drain(fd); })) {
      close(fd);
      continue;
    }
    searchers_.push_back(Searcher{address, fd});
    if (listener_ >= 0) {
      ip_mreq membership{};
      membership.imr_multiaddr = group.sin_addr;
      membership.imr_interface = address;
      setsockopt(listener_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
    }
  }
}

void SsdpSockets::Search(const std::string& datagram) {
  RefreshInterfaces();
  sockaddr_in group = GroupAddress();
  for (const Searcher& searcher : searchers_) {
    // The result is ignored, so an interface that cannot send does not keep the others from
    // trying.
    sendto(searcher.fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&group), sizeof group);
  }
}

void SsdpSockets::Drain(int fd) {
  // The bound gives other descriptors their turn when datagrams keep arriving; what is left stays
  // in the socket for a later wake-up.
  for (int i = 0; i < kSsdpReadsPerWakeup; ++i) {
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    ssize_t size = recvfrom(fd, buffer_.data(), buffer_.size(), MSG_TRUNC,
                            reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (size < 0) return;  // EAGAIN: drained; anything else: try again at the next wake-up
    if (sender.sin_family != AF_INET) continue;
    // A truncated datagram reports its full size: too large ones are dropped whole.
    if (static_cast<size_t>(size) > kSsdpMaxDatagramSize) {
      char address[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
      Trace("ssdp", "%s: datagram refused: %zd bytes, more than %zu", address, size,
            kSsdpMaxDatagramSize);
      continue;
    }
    // The view points into the shared buffer, which the next read overwrites, so a receiver that
    // needs the text later must copy it.
    receiver_(std::string_view(buffer_.data(), static_cast<size_t>(size)), sender);
  }
}

}  // namespace lumenhall
