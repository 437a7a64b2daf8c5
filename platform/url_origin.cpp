/*
 * Judges whether a URL named by a server may be used, from where the URL's host lies compared with
 * the host of the server's own URL, the origin. FindHost locates the host in the text, ParseHost
 * reads it as an address if it is one, and PlaceOf sorts it into this machine, link-local,
 * unspecified, remote or unreadable. Check weighs the two places and allows the URL, refuses it
 * with a reason, or rewrites an unspecified host. The client's own addresses are fetched only when
 * a verdict depends on them, from a list cached for a few seconds; names are not resolved.
 */
#include "platform/url_origin.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/ascii.h"
#include "platform/socket_api.h"

namespace lumenhall {
namespace {

// How long the list of the client's addresses is used before it is read again.
constexpr std::chrono::seconds kAddressesFresh{5};

// The host of a URL ("scheme://[user@]host[:port][/...]"), or a bare host when there is no
// "://": where it stands in the text, brackets of an IPv6 literal included.
struct HostSpan {
  size_t begin = 0;
  size_t end = 0;
  bool bracketed = false;
};

HostSpan FindHost(std::string_view url) {
  HostSpan span;
  // The scheme's letters, then "://"; without them the whole text is the authority.
  size_t start = 0;
  // In "myhost:8080" the colon is not followed by "//", so start stays 0 and the port is found by
  // the second pass.
  for (size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') {
      if (url.substr(i, 3) == "://") start = i + 3;
      break;
    }
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '-' || c == '.')) {
      break;
    }
  }
  // One pass over the authority: the last '@' ends the user information (as the HTTP client
  // reads it), and the first ':' after it outside brackets starts the port.
  size_t hostStart = start;
  size_t colon = std::string_view::npos;
  size_t end = start;
  bool bracket = false;
  for (; end < url.size(); ++end) {
    const char c = url[end];
    if (c == '/' || c == '?' || c == '#') break;
    if (c == '@') {
      hostStart = end + 1;
      colon = std::string_view::npos;
      bracket = false;
    } else if (c == '[' && end == hostStart) {
      bracket = true;
    } else if (c == ']') {
      bracket = false;
    } else if (c == ':' && !bracket && colon == std::string_view::npos) {
      colon = end;
    }
  }
  span.begin = hostStart;
  span.end = end;
  if (hostStart < end && url[hostStart] == '[') {
    const size_t close = url.find(']', hostStart);
    if (close == std::string_view::npos || close >= end) {
      span.end = span.begin;  // unreadable
    } else {
      span.end = close + 1;
      span.bracketed = true;
    }
    return span;
  }
  if (colon != std::string_view::npos) span.end = colon;
  return span;
}

std::string_view HostText(std::string_view url, const HostSpan& span) {
  std::string_view host = url.substr(span.begin, span.end - span.begin);
  // A bracketed span holds at least "[]", so the size cannot wrap; "[]" itself gives an empty
  // host, which PlaceOf calls unreadable.
  if (span.bracketed) host = host.substr(1, host.size() - 2);
  return host;
}

// A numeric IPv4 host as the resolver reads it: one to four parts separated by dots, each
// decimal, octal (a leading 0) or hexadecimal (0x), the last one filling the bytes left.
enum class Numeric { kName, kAddress, kBad };

// kName means the text does not look numeric, kBad that it does but is invalid; *address is
// written only with kAddress. "127.1" and "2130706433" both give 127.0.0.1. Hexadecimal letters
// pass the first test, so "10.cafe" is kBad rather than a name: c is no decimal digit.
Numeric ParseIpv4(std::string_view host, uint32_t* address) {
  if (host.empty() || host[0] < '0' || host[0] > '9') return Numeric::kName;
  for (char c : host) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != 'x' && c != 'X' && c != '.') return Numeric::kName;
  }
  if (host.back() == '.') host.remove_suffix(1);  // a fully qualified form
  uint64_t parts[4] = {};
  size_t count = 0;
  while (true) {
    // A fifth part, as in "1.2.3.4.5", arrives here with count at 4. An empty rest comes from a
    // second dot at the end.
    if (count == 4 || host.empty()) return Numeric::kBad;
    const size_t dot = host.find('.');
    std::string_view part = host.substr(0, dot);
    if (part.empty()) return Numeric::kBad;
    int base = 10;
    if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
      base = 16;
      part.remove_prefix(2);
      if (part.empty()) return Numeric::kBad;
    } else if (part.size() > 1 && part[0] == '0') {
      // A lone "0" stays decimal, "010" is 8, and "09" fails because 9 is no octal digit.
      base = 8;
    }
    uint64_t value = 0;
    for (char c : part) {
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return Numeric::kBad;
      }
      if (digit >= base) return Numeric::kBad;
      value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
      // Checked after each digit, so the value is below 2^32 before the next multiplication and 64
      // bits cannot overflow.
      if (value > 0xFFFFFFFFu) return Numeric::kBad;
    }
    parts[count++] = value;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  // Every part but the last is one byte; the last fills the rest.
  uint64_t result = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFF) return Numeric::kBad;
    result |= parts[i] << (24 - 8 * i);
  }
  // "127.0.257" has three parts, so the last fills 16 bits: 257 is 0x0101 and the address is
  // 127.0.1.1. With a single part the width is 32, and the limit in the digit loop already covers
  // it.
  const int lastBits = 32 - 8 * static_cast<int>(count - 1);
  if (lastBits < 32 && parts[count - 1] >= (uint64_t{1} << lastBits)) return Numeric::kBad;
  result |= parts[count - 1];
  *address = static_cast<uint32_t>(result);
  return Numeric::kAddress;
}

// A host as an address: IPv4 (or IPv4-mapped IPv6) in the first four bytes with v6 false.
struct Address {
  bool v6 = false;
  uint8_t bytes[16] = {};
};

Numeric ParseHost(std::string_view host, bool bracketed, Address* address) {
  if (bracketed) {
    // A zone such as "%eth0" is not part of the 16 address bytes, so it is cut off before
    // inet_pton.
    const size_t zone = host.find('%');
    std::string literal(host.substr(0, zone));
    in6_addr parsed{};
    if (literal.empty() || inet_pton(AF_INET6, literal.c_str(), &parsed) != 1) {
      return Numeric::kBad;
    }
    std::memcpy(address->bytes, &parsed, 16);
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(address->bytes, kMapped, 12) == 0) {
      std::memmove(address->bytes, address->bytes + 12, 4);
      std::memset(address->bytes + 4, 0, 12);
      address->v6 = false;
    } else {
      address->v6 = true;
    }
    return Numeric::kAddress;
  }
  uint32_t v4 = 0;
  const Numeric numeric = ParseIpv4(host, &v4);
  if (numeric != Numeric::kAddress) return numeric;
  address->v6 = false;
  address->bytes[0] = static_cast<uint8_t>(v4 >> 24);
  address->bytes[1] = static_cast<uint8_t>(v4 >> 16);
  address->bytes[2] = static_cast<uint8_t>(v4 >> 8);
  address->bytes[3] = static_cast<uint8_t>(v4);
  return Numeric::kAddress;
}

// Compares the first bits of two addresses; both arrays must be long enough for that many. With 20
// bits, two bytes are compared whole and the third under the mask 0xF0, so third bytes 16 and 31
// agree (both 0x10) while 32 differs. With 0 bits any two addresses match, which is why
// OnNetworkOf requires a positive prefix.
bool WithinPrefix(const uint8_t* a, const uint8_t* b, int bits) {
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

bool IsOwn(const Address& address, const std::vector<ClientAddress>& own) {
  const size_t length = address.v6 ? 16 : 4;
  for (const ClientAddress& mine : own) {
    if (mine.v6 == address.v6 && std::memcmp(mine.bytes, address.bytes, length) == 0) return true;
  }
  return false;
}

// The fixed ranges come first, so a link-local address is kLinkLocal even when it is one of the
// client's own.
HostPlace PlaceOfAddress(const Address& address, const std::vector<ClientAddress>& own) {
  const uint8_t* b = address.bytes;
  if (!address.v6) {
    if (b[0] == 0)
      return b[1] == 0 && b[2] == 0 && b[3] == 0 ? HostPlace::kUnspecified
                                                 : HostPlace::kThisMachine;
    if (b[0] == 127) return HostPlace::kThisMachine;
    if (b[0] == 169 && b[1] == 254) return HostPlace::kLinkLocal;
  } else {
    static const uint8_t kZero[16] = {};
    if (std::memcmp(b, kZero, 15) == 0 && (b[15] == 0 || b[15] == 1)) {
      return b[15] == 0 ? HostPlace::kUnspecified : HostPlace::kThisMachine;
    }
    // This is fe80::/10: fe9f matches, as 0x9F & 0xC0 is 0x80, and fec0 does not.
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return HostPlace::kLinkLocal;
  }
  return IsOwn(address, own) ? HostPlace::kThisMachine : HostPlace::kRemote;
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Where a host lies; own is read only when the host is an address that may be the client's.
template <typename Own>
HostPlace PlaceOf(std::string_view host, bool bracketed, Own&& own) {
  if (host.empty()) return HostPlace::kUnreadable;
  Address address;
  switch (ParseHost(host, bracketed, &address)) {
    case Numeric::kBad:
      return HostPlace::kUnreadable;
    case Numeric::kAddress: {
      const HostPlace place = PlaceOfAddress(address, {});
      return place == HostPlace::kRemote && IsOwn(address, own()) ? HostPlace::kThisMachine : place;
    }
    case Numeric::kName:
      break;
  }
  // Names are not resolved, but a name of characters the resolver would map to others (an
  // internationalized one, percent-encoded bytes) cannot be judged.
  for (char c : host) {
    if (!IsNameCharacter(c)) return HostPlace::kUnreadable;
  }
  if (host.back() == '.') host.remove_suffix(1);
  constexpr std::string_view kLocalhost = "localhost";
  if (EqualsIgnoreCase(host, kLocalhost)) return HostPlace::kThisMachine;
  // The dot is part of the comparison: "a.localhost" matches, "mylocalhost" does not. The size
  // test keeps the subtraction from wrapping.
  if (host.size() > kLocalhost.size() &&
      EqualsIgnoreCase(host.substr(host.size() - kLocalhost.size() - 1), ".localhost")) {
    return HostPlace::kThisMachine;
  }
  return HostPlace::kRemote;
}

const char* PlaceText(HostPlace place) {
  switch (place) {
    case HostPlace::kThisMachine:
      return "names this machine";
    case HostPlace::kLinkLocal:
      return "names a link-local address";
    case HostPlace::kUnreadable:
      return "has a host that cannot be read";
    default:
      return "";
  }
}

// The client's addresses, read on first need.
class LazyAddresses {
 public:
  explicit LazyAddresses(const std::vector<ClientAddress>* given) : list_(given) {}
  const std::vector<ClientAddress>& operator()() {
    if (list_ == nullptr) {
      read_ = ClientAddresses();
      list_ = read_.get();
    }
    return *list_;
  }

 private:
  const std::vector<ClientAddress>* list_;
  // Keeps the list alive for this check even if ClientAddresses replaces its cached one meanwhile.
  std::shared_ptr<const std::vector<ClientAddress>> read_;
};

UrlOrigin Check(std::string_view url, std::string_view origin, LazyAddresses& own) {
  UrlOrigin verdict;
  const HostSpan span = FindHost(url);
  const std::string_view host = HostText(url, span);
  const HostSpan originSpan = FindHost(origin);
  const std::string_view originHost = HostText(origin, originSpan);
  if (!host.empty() && EqualsIgnoreCase(host, originHost)) {
    verdict.allowed = true;  // the server's own host, however it lies
    return verdict;
  }
  const HostPlace place = PlaceOf(host, span.bracketed, own);
  // Without an origin host the server counts as remote, so a URL that names this machine or a
  // link-local address is then refused.
  const HostPlace originPlace =
      originHost.empty() ? HostPlace::kRemote : PlaceOf(originHost, originSpan.bracketed, own);
  const bool originHere =
      originPlace == HostPlace::kThisMachine || originPlace == HostPlace::kUnspecified;
  // A server may point to this machine only if it lies here itself, and to a link-local address
  // only if it lies here or is link-local too. Remote hosts are open to any server.
  switch (place) {
    case HostPlace::kRemote:
      verdict.allowed = true;
      break;
    case HostPlace::kThisMachine:
      verdict.allowed = originHere;
      break;
    case HostPlace::kLinkLocal:
      verdict.allowed = originHere || originPlace == HostPlace::kLinkLocal;
      break;
    case HostPlace::kUnspecified:
      if (originHost.empty() || originPlace == HostPlace::kUnreadable) {
        verdict.reason = "names the unspecified address and its server's address is unknown";
        return verdict;
      }
      verdict.allowed = true;
      verdict.replaced.assign(url.substr(0, span.begin));
      // HostText took the brackets off, and FindHost ends an unbracketed host at its first colon,
      // so a colon here means an IPv6 literal that needs them again.
      if (originHost.find(':') != std::string_view::npos) {
        verdict.replaced += '[';
        verdict.replaced.append(originHost.data(), originHost.size());
        verdict.replaced += ']';
      } else {
        verdict.replaced.append(originHost.data(), originHost.size());
      }
      verdict.replaced.append(url.substr(span.end));
      return verdict;
    case HostPlace::kUnreadable:
      break;
  }
  if (!verdict.allowed) {
    verdict.reason = PlaceText(place);
    verdict.reason += " (";
    verdict.reason.append(host.data(), host.size());
    verdict.reason += ")";
  }
  return verdict;
}

}  // namespace

std::shared_ptr<const std::vector<ClientAddress>> ClientAddresses() {
  static std::mutex lock;
  static std::shared_ptr<const std::vector<ClientAddress>> cached;
  static std::chrono::steady_clock::time_point readAt;
  std::lock_guard<std::mutex> hold(lock);
  const auto now = std::chrono::steady_clock::now();
  // The lock is held during the read, so callers that arrive together share one read. A refresh
  // stores a new list and leaves those already handed out unchanged.
  if (cached == nullptr || now - readAt >= kAddressesFresh) {
    cached = std::make_shared<const std::vector<ClientAddress>>(ReadClientAddresses());
    readAt = now;
  }
  return cached;
}

UrlOrigin CheckUrlOrigin(std::string_view url, std::string_view origin) {
  LazyAddresses own(nullptr);
  return Check(url, origin, own);
}

UrlOrigin CheckUrlOrigin(std::string_view url, std::string_view origin,
                         const std::vector<ClientAddress>& own) {
  LazyAddresses given(&own);
  return Check(url, origin, given);
}

HostPlace PlaceOfUrlHost(std::string_view url, const std::vector<ClientAddress>& own) {
  const HostSpan span = FindHost(url);
  LazyAddresses given(&own);
  return PlaceOf(HostText(url, span), span.bracketed, given);
}

bool OnNetworkOf(std::string_view url, std::string_view origin,
                 const std::vector<ClientAddress>& own) {
  const HostSpan span = FindHost(url);
  const HostSpan originSpan = FindHost(origin);
  const std::string_view host = HostText(url, span);
  const std::string_view originHost = HostText(origin, originSpan);
  // Tested before the comparison, or two URLs without a host would count as equal.
  if (host.empty()) return false;
  if (EqualsIgnoreCase(host, originHost)) return true;
  Address a;
  Address b;
  if (ParseHost(host, span.bracketed, &a) != Numeric::kAddress ||
      ParseHost(originHost, originSpan.bracketed, &b) != Numeric::kAddress || a.v6 != b.v6) {
    return false;
  }
  // One and the same client address must have both hosts within its prefix. With a prefix of 24,
  // both must share its first three bytes; two hosts on different networks of the client do not
  // match. Names got no further than the equality test above.
  for (const ClientAddress& mine : own) {
    if (mine.v6 == b.v6 && mine.prefix > 0 && WithinPrefix(mine.bytes, b.bytes, mine.prefix) &&
        WithinPrefix(mine.bytes, a.bytes, mine.prefix)) {
      return true;
    }
  }
  return false;
}

}  // namespace lumenhall
