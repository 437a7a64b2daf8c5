/*
 * Feeds whole datagrams to ParseSsdpMessage and checks the fields it fills, then checks the search
 * text that BuildMediaServerSearch produces. The table of accepted messages also fixes how missing
 * or odd headers are reported, and a second test covers refusals and the size limit. The last test
 * joins both sides by parsing the search that was just built.
 */
#include "upnp/ssdp/ssdp_message.h"

#include <gtest/gtest.h>

#include <string>

namespace lumenhall {
namespace {

// One datagram and the fields expected from it. An absent or unusable header is expected as an
// empty text, or as -1 for maxAge, so a case must state these values too.
struct SsdpCase {
  const char* name;
  std::string datagram;
  SsdpKind kind;
  const char* target;
  // The identifier without its uuid: prefix and without what follows the double colon:
  // "UUID:abc-1::x" gives "abc-1". A USN that has no uuid: prefix gives an empty text. The target,
  // by contrast, keeps its prefix, as in "uuid:xyz".
  const char* udn;
  const char* location;
  // Seconds. A number too large to hold is expected as kSsdpMaxAgeLimit, while "-5" is unreadable
  // and gives -1, the same as no header.
  int32_t maxAge;
};

TEST(SsdpMessage, ParsesSearchAnswersAndNotifiesAsServersSendThem) {
  const SsdpCase cases[] = {
      {"search answer of a small media server",
       "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nDATE: Fri, 18 Dec 2026 10:00:00 GMT\r\n"
       "ST: urn:schemas-upnp-org:device:MediaServer:1\r\n"
       "USN: uuid:4d696e69-444c-164e-9d41-b827eb54e939::urn:schemas-upnp-org:device:MediaServer:1"
       "\r\nEXT:\r\nSERVER: Debian DLNADOC/1.50 UPnP/1.0 MiniDLNA/1.3.0\r\n"
       "LOCATION: http://192.168.1.5:8200/rootDesc.xml\r\nContent-Length: 0\r\n\r\n",
       SsdpKind::kSearchResponse, "urn:schemas-upnp-org:device:MediaServer:1",
       "4d696e69-444c-164e-9d41-b827eb54e939", "http://192.168.1.5:8200/rootDesc.xml", 1800},
      {"lower case, bare LF, odd spacing",
       "http/1.0 200 ok\nlocation:http://10.0.0.2:49152/description.xml\n"
       "st:   urn:schemas-upnp-org:device:MediaServer:1  \nUsn :\tUUID:abc-1::x\n"
       "cache-control:  MAX-AGE = 900 \n\n",
       SsdpKind::kSearchResponse, "urn:schemas-upnp-org:device:MediaServer:1", "abc-1",
       "http://10.0.0.2:49152/description.xml", 900},
      {"alive",
       "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
       "LOCATION: http://10.0.0.2:49152/description.xml\r\n"
       "NT: urn:schemas-upnp-org:device:MediaServer:1\r\nNTS: ssdp:alive\r\n"
       "SERVER: Linux/6.1 UPnP/1.0 Gerbera/1.12\r\n"
       "USN: uuid:gerbera-1::urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n",
       SsdpKind::kAlive, "urn:schemas-upnp-org:device:MediaServer:1", "gerbera-1",
       "http://10.0.0.2:49152/description.xml", 1800},
      {"byebye in mixed case",
       "Notify * HTTP/1.1\r\nHost:239.255.255.250:1900\r\nNt: uuid:xyz\r\nNts: SSDP:BYEBYE\r\n"
       "Usn: uuid:xyz\r\n\r\n",
       SsdpKind::kByeBye, "uuid:xyz", "xyz", "", -1},
      {"update", "NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:update\r\n\r\n",
       SsdpKind::kOtherNotify, "upnp:rootdevice", "", "", -1},
      {"another control point's search",
       "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
       "ST: ssdp:all\r\n\r\n",
       SsdpKind::kSearchRequest, "ssdp:all", "", "", -1},
      {"max-age among other directives, quoted",
       "HTTP/1.1 200 OK\r\nCache-Control: no-cache=\"Ext\", max-age=\"60\"\r\n\r\n",
       SsdpKind::kSearchResponse, "", "", "", 60},
      {"max-age beyond the limit",
       "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=99999999999999999999999\r\n\r\n",
       SsdpKind::kSearchResponse, "", "", "", kSsdpMaxAgeLimit},
      {"unreadable max-age", "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=-5\r\n\r\n",
       SsdpKind::kSearchResponse, "", "", "", -1},
      {"repeated header: the first counts",
       "HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.2/a\r\nLOCATION: http://10.0.0.9/b\r\n"
       "USN: urn:no-uuid\r\n\r\n",
       SsdpKind::kSearchResponse, "", "", "http://10.0.0.2/a", -1},
      {"headers after the blank line are body",
       "HTTP/1.1 200 OK\r\n\r\nLOCATION: http://10.0.0.2/a\r\n", SsdpKind::kSearchResponse, "", "",
       "", -1},
  };
  for (const SsdpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new message for each case, so a field left over from the datagram before cannot pass for a
    // parsed one.
    SsdpMessage message;
    ASSERT_TRUE(ParseSsdpMessage(c.datagram, &message));
    EXPECT_EQ(message.kind, c.kind);
    EXPECT_EQ(message.target, c.target);
    EXPECT_EQ(message.udn, c.udn);
    EXPECT_EQ(message.location, c.location);
    EXPECT_EQ(message.maxAge, c.maxAge);
  }
}

TEST(SsdpMessage, RefusesOtherMessagesAndOversizedDatagrams) {
  // Shared by the calls below, since just the return value matters here.
  SsdpMessage message;
  for (const char* datagram :
       {"", "HTTP/1.1 404 Not Found\r\n\r\n", "GET / HTTP/1.1\r\n\r\n", "\r\n\r\n", "garbage"}) {
    SCOPED_TRACE(datagram);
    EXPECT_FALSE(ParseSsdpMessage(datagram, &message));
  }
  // A header line without its line end or a closing blank line. The datagram built on it is still
  // expected to parse, so a cut-off end is no reason for refusal.
  const std::string head = "HTTP/1.1 200 OK\r\nX: ";
  // Fills up to exactly the limit: head is 20 bytes long, so kSsdpMaxDatagramSize - 20 letters
  // follow. The limit itself is accepted, and the one letter appended below crosses it.
  std::string datagram = head + std::string(kSsdpMaxDatagramSize - head.size(), 'a');
  EXPECT_TRUE(ParseSsdpMessage(datagram, &message));
  datagram += 'a';
  EXPECT_FALSE(ParseSsdpMessage(datagram, &message));
}

TEST(SsdpMessage, SearchesForMediaServersOnTheMulticastGroup) {
  const std::string search = BuildMediaServerSearch();
  // Compared byte for byte, so header order, the quotes around ssdp:discover and the final blank
  // line are all fixed.
  EXPECT_EQ(search,
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
            "MX: 1\r\nST: urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n");
  SsdpMessage message;
  // An ASSERT, because the fields checked below mean nothing if the parser refused the search.
  ASSERT_TRUE(ParseSsdpMessage(search, &message));
  EXPECT_EQ(message.kind, SsdpKind::kSearchRequest);
  EXPECT_EQ(message.target, kMediaServerDeviceType);
}

}  // namespace
}  // namespace lumenhall
