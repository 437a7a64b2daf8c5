/*
 * Decides whether a request may go through a proxy: only if the environment names one and the
 * URL's host does not count as local. The checks run from cheap to costly: the environment, then
 * the host's name or fixed address ranges, and last, for a literal address only, the networks of
 * this machine's interfaces. Names are judged by their text alone; nothing here resolves them.
 */
#include "platform/http/proxy_choice.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"
#include "platform/socket_api.h"

namespace lumenhall {

namespace {

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

bool InPrefix(const uint8_t* address, const uint8_t* network, int prefixLength) {
  const int whole = prefixLength / 8;
  if (std::memcmp(address, network, static_cast<size_t>(whole)) != 0) return false;
  const int rest = prefixLength % 8;
  // Also keeps a full-length prefix from reading one byte past the address.
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (address[whole] & mask) == (network[whole] & mask);
}

bool IsLocalIpv4(const uint8_t* a) {
  // The mask 0xF0 takes in 172.16 to 172.31.
  return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 172 && (a[1] & 0xF0) == 16) ||
         (a[0] == 192 && a[1] == 168) || (a[0] == 169 && a[1] == 254);
}

bool IsLocalIpv6(const uint8_t* a) {
  static const uint8_t kZero[16] = {};
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(a, kZero, 15) == 0 && (a[15] == 0 || a[15] == 1)) return true;  // ::, ::1
  if (std::memcmp(a, kMapped, 12) == 0) return IsLocalIpv4(a + 12);
  // Link-local fe80::/10 and unique local fc00::/7.
  return (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) || (a[0] & 0xFE) == 0xFC;
}

bool OnInterfaceNetwork(int family, const uint8_t* address,
                        const std::vector<LocalNetwork>& interfaces) {
  for (const LocalNetwork& network : interfaces) {
    if (network.family == family && InPrefix(address, network.address, network.prefixLength)) {
      return true;
    }
  }
  return false;
}

// The text of an IPv6 address without brackets and zone, or empty when host is none.
std::string Ipv6Text(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // inet_pton does not accept a zone: "[fe80::1%eth0]" becomes "fe80::1".
  const size_t zone = host.find('%');
  if (zone != std::string_view::npos) host = host.substr(0, zone);
  if (host.find(':') == std::string_view::npos) return std::string();
  return std::string(host);
}

bool VariableSet(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset.
  return value != nullptr && *value != 0;
}

// The host of an http URL as libcurl reads it; empty when it cannot be read.
std::string HostOf(const std::string& url) {
  std::string host;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return host;
  char* text = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &text, 0) == CURLUE_OK) {
    host = text;
  }
  curl_free(text);
  curl_url_cleanup(parsed);
  return host;
}

}  // namespace

bool IsLocalNetworkHost(std::string_view host, const std::vector<LocalNetwork>& interfaces) {
  if (host.empty()) return false;
  uint8_t address[16];
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string ipv4(host);
  if (inet_pton(AF_INET, ipv4.c_str(), address) == 1) {
    return IsLocalIpv4(address) || OnInterfaceNetwork(AF_INET, address, interfaces);
  }
  const std::string ipv6 = Ipv6Text(host);
  if (!ipv6.empty()) {
    // Text with a colon that is no valid address is not tried as a name.
    if (inet_pton(AF_INET6, ipv6.c_str(), address) != 1) return false;
    return IsLocalIpv6(address) || OnInterfaceNetwork(AF_INET6, address, interfaces);
  }
  if (host.back() == '.') host.remove_suffix(1);  // the root of the name space
  // A name without a dot, such as "nas", counts as local.
  return host.find('.') == std::string_view::npos || EqualsIgnoreCase(host, "localhost") ||
         EndsWith(host, ".localhost") || EndsWith(host, ".local") || EndsWith(host, ".home.arpa");
}

bool ProxyConfigured() {
  // libcurl reads http_proxy in lower case only, for http URLs: the upper-case name may be set
  // by whoever sends a request to a CGI program ("Proxy:" becomes HTTP_PROXY).
  return VariableSet("http_proxy") || VariableSet("all_proxy") || VariableSet("ALL_PROXY");
}

bool MayUseProxy(const std::string& url) {
  if (!ProxyConfigured()) return false;
  const std::string host = HostOf(url);
  // Without interfaces first, so that the system's table is read only when the answer depends on
  // it.
  if (IsLocalNetworkHost(host, {})) return false;
  uint8_t address[16];
  const std::string ipv6 = Ipv6Text(host);
  const bool literal = inet_pton(AF_INET, host.c_str(), address) == 1 ||
                       (!ipv6.empty() && inet_pton(AF_INET6, ipv6.c_str(), address) == 1);
  return !literal || !IsLocalNetworkHost(host, InterfaceNetworks());
}

}  // namespace lumenhall
