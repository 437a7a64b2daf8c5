// http URLs as the control point meets them: LOCATION headers, URLBase, control URLs.
// Only the http scheme is accepted; no user information, no fragment kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumenhall {

constexpr size_t kMaxUrlLength = 4096;

struct HttpUrl {
  std::string host;  // lower case; an IPv6 literal without its brackets
  uint16_t port = 80;
  std::string path;  // path and query, always starting with "/"
};

// Parses an absolute http URL ("http://host[:port][/path][?query][#fragment]", scheme and host
// case-insensitive). False for any other scheme, user information, an empty or malformed host,
// a bad port, control characters or spaces, or more than kMaxUrlLength characters.
bool ParseHttpUrl(std::string_view text, HttpUrl* url);

// The URL text of a parsed URL, with the port only when it is not 80.
std::string HttpUrlText(const HttpUrl& url);

// The value of the Host request header for the URL: "host" or "host:port" ("[v6]:port").
std::string HostHeaderValue(const HttpUrl& url);

// Resolves a reference (absolute, "//authority", "/absolute-path", "relative", "?query") against
// an http base URL, removing dot segments. Returns "" when the base is not an http URL or the
// result is not one.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// True when a LOCATION may be fetched: it is an http URL whose host is exactly the dotted
// address that sent the datagram. Otherwise any host on the network could make us fetch any URL.
bool LocationMatchesSender(std::string_view location, std::string_view senderAddress);

}  // namespace lumenhall
