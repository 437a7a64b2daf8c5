// The SSDP sockets of a control point: one search socket per multicast-capable IPv4 interface
// (M-SEARCH goes out on it, unicast answers come back on it) and one listener on the SSDP group
// 239.255.255.250:1900 for NOTIFY announcements, joined on every such interface. The listener
// shares port 1900 with other processes on the host (SO_REUSEADDR and SO_REUSEPORT); when it
// cannot be had at all, searching still works.
//
// Threads: loop thread only; the receiver is called on it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket_api.h"
#include "upnp/net/event_loop_core.h"

namespace lumenhall {

// More interfaces than this are not searched on.
constexpr size_t kSsdpMaxInterfaces = 32;
// Datagrams read per readiness of one socket, so that a flood cannot hold the loop.
constexpr int kSsdpReadsPerWakeup = 64;
constexpr int kSsdpMulticastTtl = 4;

class SsdpSockets {
 public:
  // `datagram` is valid only during the call; `sender` is the datagram's source address.
  using Receiver = std::function<void(std::string_view datagram, const sockaddr_in& sender)>;

  SsdpSockets(LoopCore* loop, Receiver receiver);
  ~SsdpSockets();
  SsdpSockets(const SsdpSockets&) = delete;
  SsdpSockets& operator=(const SsdpSockets&) = delete;

  // Brings the sockets in line with the current interfaces (new ones joined and searched on,
  // vanished ones closed), then sends `datagram` to the SSDP group on every interface; with
  // unansweredOnly, only on those whose search socket has received nothing yet (a follow-up
  // for a search or an answer that UDP may have lost).
  void Search(const std::string& datagram, bool unansweredOnly = false);

  size_t InterfaceCount() const { return searchers_.size(); }

 private:
  struct Searcher {
    in_addr address;
    int fd;
    bool answered = false;  // a datagram came in on it (only answers to our search are sent there)
  };

  void OpenListener();
  void RefreshInterfaces();
  void Drain(int fd);
  // A datagram came in on fd: when it is a search socket, its interface has had an answer.
  void MarkAnswered(int fd);
  void Close(int fd);

  LoopCore* loop_;
  Receiver receiver_;
  int listener_ = -1;
  std::vector<Searcher> searchers_;
  std::vector<char> buffer_;
};

}  // namespace lumenhall
