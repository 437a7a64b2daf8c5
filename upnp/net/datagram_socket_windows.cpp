/*
 * Implements the SSDP socket calls on Winsock, which must already be started when they are used.
 * Sockets travel as int and are cast back to SOCKET for each system call. A socket is opened, then
 * bound either as the group listener or as a searcher, and later closed by the caller. Where
 * Winsock differs, in multicast binding and in oversized datagrams, the code adapts so that
 * callers see the same results as from BSD sockets.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <iphlpapi.h>

#include <algorithm>

#include "platform/adapter_table_windows.h"
#include "upnp/net/datagram_socket.h"

namespace lumenhall {

int OpenDatagramSocket() {
  SOCKET fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  // SOCKET is unsigned, so a test for a negative value would never catch the failure.
  if (fd == INVALID_SOCKET) return -1;
  u_long nonBlocking = 1;
  // Not inherited by child processes of the host.
  SetHandleInformation(reinterpret_cast<HANDLE>(fd), HANDLE_FLAG_INHERIT, 0);
  // A blocking socket would stall the loop thread in ReceiveDatagram, so a failure here gives up
  // the socket and closes it first.
  if (ioctlsocket(fd, FIONBIO, &nonBlocking) != 0) {
    closesocket(fd);
    return -1;
  }
  // A datagram answered by ICMP "port unreachable" must not fail the socket's next read.
  BOOL off = FALSE;
  // WSAIoctl requires this count when no overlapped structure is passed, although its value is not
  // used.
  DWORD returned = 0;
  WSAIoctl(fd, _WSAIOW(IOC_VENDOR, 12) /* SIO_UDP_CONNRESET */, &off, sizeof off, nullptr, 0,
           &returned, nullptr, nullptr);
  return static_cast<int>(fd);
}

void CloseDatagramSocket(int fd) { closesocket(static_cast<SOCKET>(fd)); }

bool BindGroupListener(int fd, const sockaddr_in& group) {
  BOOL on = TRUE;
  setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
             sizeof on);
  // Windows binds no socket to a multicast address: the port on every address, and the
  // memberships choose the group.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // Already in network byte order, so it is copied without htons.
  local.sin_port = group.sin_port;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  return bind(static_cast<SOCKET>(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) ==
         0;
}

bool BindSearcher(int fd, in_addr address, int ttl) {
  SOCKET socket = static_cast<SOCKET>(fd);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr = address;
  DWORD hops = static_cast<DWORD>(ttl);
  setsockopt(socket, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&hops),
             sizeof hops);
  // The port is left 0 for the system to choose. The outgoing interface is set only once bind has
  // succeeded, and both must succeed for true.
  return bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
         setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&address),
                    sizeof address) == 0;
}

void ChangeGroupMembership(int fd, in_addr group, in_addr interfaceAddress, bool join) {
  ip_mreq membership{};
  membership.imr_multiaddr = group;
  membership.imr_interface = interfaceAddress;
  // The result is dropped, so a join that fails, such as a repeated one on the same interface,
  // goes unnoticed by the caller.
  setsockopt(static_cast<SOCKET>(fd), IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
             reinterpret_cast<const char*>(&membership), sizeof membership);
}

void SendDatagram(int fd, const std::string& datagram, const sockaddr_in& to) {
  // Winsock raises no signal: nothing to ask for.
  sendto(static_cast<SOCKET>(fd), datagram.data(), static_cast<int>(datagram.size()), 0,
         reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

int64_t ReceiveDatagram(int fd, char* buffer, size_t capacity, sockaddr_in* sender) {
  int senderSize = sizeof *sender;
  int size = recvfrom(static_cast<SOCKET>(fd), buffer, static_cast<int>(capacity), 0,
                      reinterpret_cast<sockaddr*>(sender), &senderSize);
  // Covers an empty datagram as well, which returns 0. With a capacity of 2048, a datagram of 3000
  // bytes fails the call and comes back as 2049, which the caller recognises as larger than its
  // buffer.
  if (size != SOCKET_ERROR) return size;
  // Winsock tells a datagram larger than the buffer by WSAEMSGSIZE, not by its size.
  if (WSAGetLastError() == WSAEMSGSIZE) return static_cast<int64_t>(capacity) + 1;
  return -1;
}

std::vector<in_addr> MulticastInterfaces(size_t most) {
  std::vector<in_addr> found;
  // Kept in a local for the whole walk, since the adapter entries are read from it. What goes into
  // found is copied by value.
  std::vector<unsigned char> table = AdapterTable(AF_INET);
  for (auto* adapter = FirstAdapter(table); adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || (adapter->Flags & IP_ADAPTER_NO_MULTICAST) ||
        adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
      continue;
    }
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      // Skipping moves on to the adapter's next address, so an unusable first entry does not rule
      // the adapter out.
      if (unicast->Address.lpSockaddr == nullptr ||
          unicast->Address.lpSockaddr->sa_family != AF_INET) {
        continue;
      }
      in_addr address = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr)->sin_addr;
      bool known = std::any_of(found.begin(), found.end(),
                               [&](const in_addr& a) { return a.s_addr == address.s_addr; });
      if (!known && found.size() < most) found.push_back(address);
      break;  // one address per interface
    }
  }
  return found;
}

}  // namespace lumenhall
