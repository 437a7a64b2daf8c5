// The system's calls behind the SSDP sockets: UDP sockets, multicast membership and the list
// of multicast-capable interfaces (BSD sockets on Linux, Winsock2 on Windows).
//
// Threads: the loop thread of the SSDP sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket_api.h"

namespace lumenhall {

// A non-blocking UDP socket, or -1.
int OpenDatagramSocket();
void CloseDatagramSocket(int fd);

// The listener of the SSDP group: shares the port with other processes on the host and sees
// the group's datagrams.
bool BindGroupListener(int fd, const sockaddr_in& group);
// A search socket on one interface: bound to its address, multicast sent out there with ttl.
bool BindSearcher(int fd, in_addr address, int ttl);
void ChangeGroupMembership(int fd, in_addr group, in_addr interfaceAddress, bool join);

void SendDatagram(int fd, const std::string& datagram, const sockaddr_in& to);
// Reads one waiting datagram. Its size; more than capacity when it was larger than the buffer
// (what was read of it is then incomplete). -1 when none is waiting or reading failed.
int64_t ReceiveDatagram(int fd, char* buffer, size_t capacity, sockaddr_in* sender);

// The IPv4 addresses of the interfaces that are up and can do multicast (loopback left out),
// one per interface, at most `most`.
std::vector<in_addr> MulticastInterfaces(size_t most);

}  // namespace lumenhall
