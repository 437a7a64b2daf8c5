/*
 * Turns one SSDP datagram into an SsdpMessage and writes the search text for media servers.
 * ParseSsdpMessage takes the kind from the first line, then gathers headers until a blank line or
 * the end of the datagram. While it works, the pieces are views into the caller's datagram; what
 * the message keeps is copied into its own strings. The cache lifetime and the device id are
 * derived from header values by ParseMaxAge and UdnOfUsn.
 */
#include "upnp/ssdp/ssdp_message.h"

#include "platform/ascii.h"

namespace lumenhall {
namespace {

// The next line without its CR LF or LF; `rest` moves past it.
std::string_view NextLine(std::string_view* rest) {
  // Without an LF, `end` is npos: substr takes all that is left and `rest` becomes empty, so an
  // unterminated last line still counts.
  const size_t end = rest->find('\n');
  std::string_view line = rest->substr(0, end);
  if (end == std::string_view::npos) {
    *rest = {};
  } else {
    rest->remove_prefix(end + 1);
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Splits at the first blank: "NOTIFY * HTTP/1.1" gives "NOTIFY" and leaves "* HTTP/1.1"; a line of
// one word leaves `rest` empty.
std::string_view FirstToken(std::string_view line, std::string_view* rest) {
  line = TrimSpace(line);
  const size_t end = line.find_first_of(" \t");
  *rest = end == std::string_view::npos ? std::string_view() : TrimSpace(line.substr(end));
  return line.substr(0, end);
}

// "max-age=1800", "no-cache=\"Ext\", max-age = 1800", "MAX-AGE=\"60\"".
int32_t ParseMaxAge(std::string_view value) {
  while (!value.empty()) {
    const size_t comma = value.find(',');
    std::string_view directive = value.substr(0, comma);
    // Moves on before the checks below, so that each `continue` goes to the next directive and the
    // loop ends.
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    const size_t equals = directive.find('=');
    if (equals == std::string_view::npos) continue;
    if (!EqualsIgnoreCase(TrimSpace(directive.substr(0, equals)), "max-age")) continue;
    std::string_view number = TrimSpace(directive.substr(equals + 1));
    if (number.size() >= 2 && number.front() == '"' && number.back() == '"') {
      number = number.substr(1, number.size() - 2);
    }
    if (number.empty()) return -1;
    for (char c : number) {
      if (c < '0' || c > '9') return -1;
    }
    uint64_t seconds = 0;
    // Only digits get this far, so a failure here is taken as a number beyond the limit:
    // "max-age=9999999" gives 604800, while "max-age=abc" has already given -1.
    if (!ParseDecimal(number, kSsdpMaxAgeLimit, &seconds)) return kSsdpMaxAgeLimit;
    return static_cast<int32_t>(seconds);
  }
  return -1;
}

std::string UdnOfUsn(std::string_view usn) {
  // "uuid:abc::upnp:rootdevice" gives "abc"; without "::" find returns npos and the whole
  // remainder is taken.
  if (!StartsWithIgnoreCase(usn, "uuid:")) return std::string();
  usn.remove_prefix(5);
  return std::string(TrimSpace(usn.substr(0, usn.find("::"))));
}

}  // namespace

bool ParseSsdpMessage(std::string_view datagram, SsdpMessage* message) {
  if (datagram.empty() || datagram.size() > kSsdpMaxDatagramSize) return false;
  std::string_view rest = datagram;
  std::string_view afterFirst;
  const std::string_view first = FirstToken(NextLine(&rest), &afterFirst);

  // Filled apart from `*message`, which stays untouched when the datagram is refused.
  SsdpMessage parsed;
  bool notify = false;
  if (StartsWithIgnoreCase(first, "HTTP/")) {
    std::string_view ignored;
    if (FirstToken(afterFirst, &ignored) != "200") return false;
    parsed.kind = SsdpKind::kSearchResponse;
  } else if (EqualsIgnoreCase(first, "NOTIFY")) {
    notify = true;
    parsed.kind = SsdpKind::kOtherNotify;
  } else if (EqualsIgnoreCase(first, "M-SEARCH")) {
    parsed.kind = SsdpKind::kSearchRequest;
  } else {
    return false;
  }

  bool haveTarget = false, haveNts = false, haveUsn = false, haveLocation = false;
  bool haveServer = false, haveCache = false;
  std::string_view nts;
  while (!rest.empty()) {
    const std::string_view line = NextLine(&rest);
    if (TrimSpace(line).empty()) break;
    // Only the first colon separates, so the colons inside a URL or a USN stay in the value.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = TrimSpace(line.substr(0, colon));
    const std::string_view value = TrimSpace(line.substr(colon + 1));
    if (EqualsIgnoreCase(name, notify ? "NT" : "ST")) {
      // The flag decides, not the string: an empty first header still keeps a later one out.
      if (!haveTarget) parsed.target.assign(value.data(), value.size());
      haveTarget = true;
    } else if (notify && EqualsIgnoreCase(name, "NTS")) {
      if (!haveNts) nts = value;
      haveNts = true;
    } else if (EqualsIgnoreCase(name, "USN")) {
      if (!haveUsn) parsed.usn.assign(value.data(), value.size());
      haveUsn = true;
    } else if (EqualsIgnoreCase(name, "LOCATION")) {
      if (!haveLocation) parsed.location.assign(value.data(), value.size());
      haveLocation = true;
    } else if (EqualsIgnoreCase(name, "SERVER")) {
      if (!haveServer) parsed.server.assign(value.data(), value.size());
      haveServer = true;
    } else if (EqualsIgnoreCase(name, "CACHE-CONTROL")) {
      if (!haveCache) parsed.maxAge = ParseMaxAge(value);
      haveCache = true;
    }
  }
  if (notify) {
    // Judged after the loop because NTS may stand anywhere among the headers; with no match the
    // kind stays kOtherNotify.
    if (EqualsIgnoreCase(nts, "ssdp:alive")) {
      parsed.kind = SsdpKind::kAlive;
    } else if (EqualsIgnoreCase(nts, "ssdp:byebye")) {
      parsed.kind = SsdpKind::kByeBye;
    }
  }
  parsed.udn = UdnOfUsn(parsed.usn);
  *message = std::move(parsed);
  return true;
}

std::string BuildMediaServerSearch() {
  std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: ";
  search += kSsdpMulticastAddress;
  search += ":" + std::to_string(kSsdpPort);
  search += "\r\nMAN: \"ssdp:discover\"\r\nMX: " + std::to_string(kSsdpSearchMx);
  search += "\r\nST: ";
  search += kMediaServerDeviceType;
  search += "\r\n\r\n";
  return search;
}

}  // namespace lumenhall
