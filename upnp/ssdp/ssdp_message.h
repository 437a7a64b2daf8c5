// SSDP datagrams: parsing what arrives on the search socket and on the multicast group
// (search answers, NOTIFY alive / byebye), and building the media server search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumenhall {

constexpr char kSsdpMulticastAddress[] = "239.255.255.250";
constexpr uint16_t kSsdpPort = 1900;
// The seconds a server may wait before it answers a search: 1, the least UPnP allows, so that
// a search is over after one second (every server answers at once or within it).
constexpr int kSsdpSearchMx = 1;
constexpr char kMediaServerDeviceType[] = "urn:schemas-upnp-org:device:MediaServer:1";

// Larger datagrams are refused; receivers should read with a buffer of this size and drop
// truncated ones.
constexpr size_t kSsdpMaxDatagramSize = 8192;
// A CACHE-CONTROL max-age above this is reported as this value (no overflow in the caller).
constexpr int32_t kSsdpMaxAgeLimit = 7 * 24 * 3600;

enum class SsdpKind {
  kSearchResponse,  // "HTTP/1.x 200 ..." answering an M-SEARCH
  kAlive,           // NOTIFY with NTS ssdp:alive
  kByeBye,          // NOTIFY with NTS ssdp:byebye
  kOtherNotify,     // NOTIFY with another or no NTS (ssdp:update, ...)
  kSearchRequest,   // another control point's M-SEARCH
};

struct SsdpMessage {
  SsdpKind kind = SsdpKind::kSearchResponse;
  std::string target;    // ST of a search answer or request, NT of a NOTIFY
  std::string usn;       // USN as sent
  std::string udn;       // the USN's "uuid:..." part without "uuid:", up to "::"; else empty
  std::string location;  // LOCATION as sent (not checked; see LocationMatchesSender in url.h)
  std::string server;    // SERVER as sent
  int32_t maxAge = -1;   // CACHE-CONTROL max-age in seconds, at most kSsdpMaxAgeLimit; -1 absent
};

// Parses one datagram. Header names are case-insensitive, lines may end in CRLF or LF, white
// space around names, colons and values is ignored; the first of repeated headers counts.
// False when the datagram is empty, larger than kSsdpMaxDatagramSize, or not one of the kinds
// above. Header values are not required here: the caller checks the ones it needs.
bool ParseSsdpMessage(std::string_view datagram, SsdpMessage* message);

// The M-SEARCH datagram for media servers: HOST 239.255.255.250:1900, MAN "ssdp:discover",
// MX kSsdpSearchMx, ST kMediaServerDeviceType.
std::string BuildMediaServerSearch();

}  // namespace lumenhall
