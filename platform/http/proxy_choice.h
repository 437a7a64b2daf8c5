// Whether a request goes through a proxy: only where the environment names one, the variables
// libcurl reads for http URLs (http_proxy, else all_proxy or ALL_PROXY; no_proxy or NO_PROXY
// then exempts hosts as libcurl has it), and never for a media server on the local network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumenhall {

// One network an interface of this machine is on: its address and the length of its prefix.
struct LocalNetwork {
  int family = 0;            // AF_INET or AF_INET6
  uint8_t address[16] = {};  // 4 bytes for AF_INET, in network order
  int prefixLength = 0;
};

// The networks of this machine's interfaces that are up (one file per system).
std::vector<LocalNetwork> InterfaceNetworks();

// Whether a URL's host is on the local network, where media servers are reached directly:
// - an address that is loopback, unspecified, link-local or private (IPv4 10/8, 172.16/12,
//   192.168/16, 169.254/16, 127/8, 0/8; IPv6 ::1, ::, fe80::/10, fc00::/7, and IPv4 ones mapped
//   into IPv6), or on one of `interfaces`;
// - a name of one label ("nas"), "localhost" and names under it, names under ".local"
//   (multicast DNS) and ".home.arpa" (home networks).
// An IPv6 address may come in brackets, with a zone ("[fe80::1%eth0]"). Any other name is not:
// what it resolves to is not known before the request.
bool IsLocalNetworkHost(std::string_view host, const std::vector<LocalNetwork>& interfaces);

// Whether the environment names a proxy for http URLs (a variable set and not empty).
bool ProxyConfigured();

// Whether the request for url (http, UTF-8) may go through the proxy the environment names:
// one is named and the URL's host is not on the local network. Reads the interfaces only when
// a proxy is named and the host is an address outside the fixed ranges.
bool MayUseProxy(const std::string& url);

}  // namespace lumenhall
