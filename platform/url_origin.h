// Where a URL that a server hands out may lead the client: the one rule for the resource URLs of
// Browse answers, the redirections of content streams and the URLs of device descriptions.
//
// A server must not send the client to the client itself. A URL whose host is a loopback or
// link-local address, "localhost", or one of the client's own addresses is refused, unless the
// server's own description came from such a place as well: a server on the same machine may
// name this machine, and one on a link-local network may name that network. The unspecified
// address (0.0.0.0, "::"), which servers that do not know their own address put in their URLs,
// is replaced by the host the description came from.
//
// Hosts are judged as the resolver would read them (0x7f.1 and 2130706433 are 127.0.0.1 too);
// a numeric host that cannot be read with certainty is refused. Other host names are not
// resolved here and count as remote.
//
// Threads: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumenhall {

// Where a host lies, seen from the client.
enum class HostPlace {
  kRemote,       // another machine, or a name that is not resolved here
  kLinkLocal,    // 169.254.0.0/16, fe80::/10
  kThisMachine,  // loopback, "localhost", the rest of 0.0.0.0/8, the client's own addresses
  kUnspecified,  // 0.0.0.0 and "::"
  kUnreadable,   // a numeric host that cannot be read with certainty, or no host at all
};

// One address of the client's interfaces, with the length of its network prefix.
struct ClientAddress {
  bool v6 = false;
  uint8_t bytes[16] = {};  // IPv4 in the first four
  int prefix = 0;
};

// The client's own interface addresses (loopback included), as the system lists them. Read
// again once they are a few seconds old, so that a listing of many items asks once; the list
// handed out stays as it is.
std::shared_ptr<const std::vector<ClientAddress>> ClientAddresses();
// The system's list, read now (one file per system).
std::vector<ClientAddress> ReadClientAddresses();

// The verdict on one URL.
struct UrlOrigin {
  bool allowed = false;
  // The URL to use when it is not the one given: with the unspecified host replaced. Empty
  // when the URL stands as given (or is refused).
  std::string replaced;
  std::string reason;  // when refused, why, for the trace: "names this machine (127.0.0.1)"

  // The URL to use for an allowed url.
  std::string_view UrlFor(std::string_view url) const {
    return replaced.empty() ? url : std::string_view(replaced);
  }
};

// Judges url against origin, the URL (or bare host) that the server's description came from.
// An empty origin counts as a remote one. The second form takes the client's addresses as given.
UrlOrigin CheckUrlOrigin(std::string_view url, std::string_view origin);
UrlOrigin CheckUrlOrigin(std::string_view url, std::string_view origin,
                         const std::vector<ClientAddress>& own);

// Where the host of url (or a bare host) lies.
HostPlace PlaceOfUrlHost(std::string_view url, const std::vector<ClientAddress>& own);

// Whether the host of url lies on the network that origin was reached on: the same host, or
// both within the prefix of one of the client's own IPv4 or IPv6 networks.
bool OnNetworkOf(std::string_view url, std::string_view origin,
                 const std::vector<ClientAddress>& own);

}  // namespace lumenhall
