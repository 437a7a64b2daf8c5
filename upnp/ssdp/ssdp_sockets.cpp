/*
 * Sends searches on every usable interface and hands incoming datagrams to the receiver. The
 * constructor opens the shared listener; search sockets are opened, and the listener's membership
 * per interface changed, by RefreshInterfaces at the start of each Search. Both sorts of socket
 * are read by Drain into the one buffer_, so a datagram lasts only until the next read.
 */
#include "upnp/ssdp/ssdp_sockets.h"

#include <algorithm>

#include "platform/trace.h"
#include "upnp/net/datagram_socket.h"
#include "upnp/ssdp/ssdp_message.h"

namespace lumenhall {

namespace {

sockaddr_in GroupAddress() {
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kSsdpPort);
  inet_pton(AF_INET, kSsdpMulticastAddress, &group.sin_addr);
  return group;
}

}  // namespace

// The buffer has one byte more than the limit, so a datagram of 8193 bytes fits whole and is then
// refused by its size in Drain.
SsdpSockets::SsdpSockets(LoopCore* loop, Receiver receiver)
    : loop_(loop), receiver_(std::move(receiver)), buffer_(kSsdpMaxDatagramSize + 1) {
  OpenListener();
}

SsdpSockets::~SsdpSockets() {
  for (const Searcher& searcher : searchers_) Close(searcher.fd);
  if (listener_ >= 0) Close(listener_);
}

void SsdpSockets::Close(int fd) {
  // Unwatched first: once closed, the descriptor number may be given to another socket, which the
  // old watch would then concern.
  loop_->Unwatch(fd);
  CloseDatagramSocket(fd);
}

void SsdpSockets::OpenListener() {
  int fd = OpenDatagramSocket();
  if (fd < 0) return;
  if (!BindGroupListener(fd, GroupAddress()) ||
      !loop_->Watch(fd, kPollReadable, [this, fd](uint32_t) { Drain(fd); })) {
    Trace("ssdp", "%s:%u: cannot listen for announcements", kSsdpMulticastAddress,
          static_cast<unsigned>(kSsdpPort));
    // Closed directly, not through Close, since no watch is in place; listener_ stays -1, which
    // the other methods test before using it.
    CloseDatagramSocket(fd);
    return;
  }
  listener_ = fd;
}

void SsdpSockets::RefreshInterfaces() {
  std::vector<in_addr> current = MulticastInterfaces(kSsdpMaxInterfaces);
  sockaddr_in group = GroupAddress();
  for (auto it = searchers_.begin(); it != searchers_.end();) {
    bool present = std::any_of(current.begin(), current.end(),
                               [&](const in_addr& a) { return a.s_addr == it->address.s_addr; });
    if (present) {
      ++it;
      continue;
    }
    if (listener_ >= 0) ChangeGroupMembership(listener_, group.sin_addr, it->address, false);
    Close(it->fd);
    // erase returns the following element, so the iterator is not advanced here.
    it = searchers_.erase(it);
  }
  for (const in_addr& address : current) {
    // searchers_ grows during this loop, so an address listed twice does not get a second socket
    // once the first is in place.
    bool known = std::any_of(searchers_.begin(), searchers_.end(),
                             [&](const Searcher& s) { return s.address.s_addr == address.s_addr; });
    if (known) continue;
    int fd = OpenDatagramSocket();
    if (fd < 0) continue;
    if (!BindSearcher(fd, address, kSsdpMulticastTtl) ||
        !loop_->Watch(fd, kPollReadable, [this, fd](uint32_t) { Drain(fd); })) {
      CloseDatagramSocket(fd);
      continue;
    }
    // Added only after binding and watching worked; an interface that failed is tried again at the
    // next Search.
    searchers_.push_back(Searcher{address, fd, false});
    if (listener_ >= 0) ChangeGroupMembership(listener_, group.sin_addr, address, true);
  }
}

void SsdpSockets::Search(const std::string& datagram, bool unansweredOnly) {
  RefreshInterfaces();
  sockaddr_in group = GroupAddress();
  for (const Searcher& searcher : searchers_) {
    if (unansweredOnly && searcher.answered) continue;
    SendDatagram(searcher.fd, datagram, group);
  }
}

void SsdpSockets::MarkAnswered(int fd) {
  for (Searcher& searcher : searchers_) {
    if (searcher.fd == fd) searcher.answered = true;
  }
}

void SsdpSockets::Drain(int fd) {
  // Skipped datagrams count towards the limit too, so refused ones cannot prolong the loop.
  for (int i = 0; i < kSsdpReadsPerWakeup; ++i) {
    sockaddr_in sender{};
    int64_t size = ReceiveDatagram(fd, buffer_.data(), buffer_.size(), &sender);
    if (size < 0) return;  // drained; or failed: try again at the next wake-up
    if (sender.sin_family != AF_INET) continue;
    // A truncated datagram reports its full size: too large ones are dropped whole.
    if (static_cast<size_t>(size) > kSsdpMaxDatagramSize) {
      char address[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
      Trace("ssdp", "%s: datagram refused: %lld bytes, more than %zu", address,
            static_cast<long long>(size), kSsdpMaxDatagramSize);
      continue;
    }
    // Marked before the receiver runs, whatever the content; for the listener's descriptor no
    // searcher matches and nothing changes.
    MarkAnswered(fd);
    receiver_(std::string_view(buffer_.data(), static_cast<size_t>(size)), sender);
  }
}

}  // namespace lumenhall
