// Where a URL from a server may lead: the client's own machine and link-local networks only
// for servers that are there themselves, the unspecified address replaced by the server's, and
// hosts judged as the resolver would read them.
#include "platform/url_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenhall {
namespace {

ClientAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int prefix) {
  ClientAddress address;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  address.prefix = prefix;
  return address;
}

// Takes at most 16 bytes, the length of an IPv6 address; a shorter list leaves the remaining bytes
// at their default.
ClientAddress V6(std::vector<uint8_t> bytes, int prefix) {
  ClientAddress address;
  address.v6 = true;
  for (size_t i = 0; i < bytes.size() && i < 16; ++i) address.bytes[i] = bytes[i];
  address.prefix = prefix;
  return address;
}

// The client of these cases: loopback, 10.77.0.2/24, 192.168.1.20/24, 2001:db8::20/64.
const std::vector<ClientAddress>& Own() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid and both tables are judged against the same client.
  static const std::vector<ClientAddress> own = {
      V4(127, 0, 0, 1, 8), V4(10, 77, 0, 2, 24), V4(192, 168, 1, 20, 24),
      V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}, 64)};
  return own;
}

constexpr char kRemote[] = "http://10.77.0.1:8200/rootDesc.xml";
constexpr char kLocal[] = "http://127.0.0.1:8200/rootDesc.xml";

// The odd spellings of loopback are the number forms a resolver accepts: 0x7f and 0177 are both
// 127, and 2130706433 is 127 * 16777216 + 1, which is 127.0.0.1. The unreadable ones break those
// forms: 4294967296 is one more than 32 bits can hold, and 08 starts as octal but has no octal
// digit 8.
TEST(UrlOrigin, Table) {
  struct Case {
    const char* name;
    const char* url;
    // The URL of the server that supplied the one above. Empty means unknown: another machine is
    // still allowed then, but loopback is refused, and the unspecified address is refused too,
    // since there is no host to put in its place.
    const char* origin;
    bool allowed;
    const char* used;    // the URL to use when allowed (null: the URL as given)
    const char* reason;  // part of the reason when refused
  } cases[] = {
      {"the server's own host", "http://10.77.0.1:8200/MediaItems/1.mp3", kRemote, true, nullptr,
       ""},
      {"another host of the network", "http://10.77.0.9:9000/a.mp3", kRemote, true, nullptr, ""},
      {"a host name", "http://nas.local:8200/a.mp3", kRemote, true, nullptr, ""},
      {"any scheme with a host", "rtsp://10.77.0.1/a", kRemote, true, nullptr, ""},
      {"loopback", "http://127.0.0.1:8080/secret", kRemote, false, nullptr,
       "names this machine (127.0.0.1)"},
      {"loopback anywhere in 127/8", "http://127.9.9.9/", kRemote, false, nullptr, "this machine"},
      {"two parts", "http://127.1/", kRemote, false, nullptr, "this machine"},
      {"hexadecimal", "http://0x7f.0.0.1/", kRemote, false, nullptr, "this machine"},
      {"octal", "http://0177.0.0.01/", kRemote, false, nullptr, "this machine"},
      {"one number", "http://2130706433:80/", kRemote, false, nullptr, "this machine"},
      {"a final dot", "http://127.0.0.1./", kRemote, false, nullptr, "this machine"},
      {"IPv6 loopback", "http://[::1]:8080/", kRemote, false, nullptr, "this machine"},
      {"IPv4-mapped loopback", "http://[::ffff:127.0.0.1]/", kRemote, false, nullptr,
       "this machine"},
      {"localhost", "http://localhost:631/", kRemote, false, nullptr, "this machine"},
      {"localhost in capitals with a dot", "http://LOCALHOST./", kRemote, false, nullptr,
       "this machine"},
      {"below localhost", "http://a.b.localhost/", kRemote, false, nullptr, "this machine"},
      {"user information before the host", "http://10.77.0.1@127.0.0.1/", kRemote, false, nullptr,
       "this machine"},
      {"the rest of 0/8", "http://0.1.2.3/", kRemote, false, nullptr, "this machine"},
      {"one of the client's addresses", "http://10.77.0.2:8080/", kRemote, false, nullptr,
       "names this machine (10.77.0.2)"},
      {"the client's IPv6 address", "http://[2001:db8::20]/", kRemote, false, nullptr,
       "this machine"},
      {"link-local", "http://169.254.3.4/", kRemote, false, nullptr,
       "link-local address (169.254.3.4)"},
      {"IPv6 link-local with a zone", "http://[fe80::1%25eth0]/", kRemote, false, nullptr,
       "link-local"},
      {"rtsp to loopback", "rtsp://127.0.0.1/a", kRemote, false, nullptr, "this machine"},
      {"a server on this machine names it", "http://127.0.0.1:9000/a", kLocal, true, nullptr, ""},
      {"... also by name", "http://localhost/a", kLocal, true, nullptr, ""},
      {"a server on the client's own address", "http://127.0.0.1/a", "http://10.77.0.2/d.xml", true,
       nullptr, ""},
      {"... and link-local addresses", "http://169.254.1.1/a", kLocal, true, nullptr, ""},
      {"a link-local server names its network", "http://169.254.3.4/a", "http://169.254.9.9/d.xml",
       true, nullptr, ""},
      {"... but not this machine", "http://127.0.0.1/a", "http://169.254.9.9/d.xml", false, nullptr,
       "this machine"},
      {"unspecified: the server's host", "http://0.0.0.0:8200/MediaItems/1.mp3",
       "http://10.77.0.1:49152/desc.xml", true, "http://10.77.0.1:8200/MediaItems/1.mp3", ""},
      {"unspecified as one number", "http://0:8200/x", kRemote, true, "http://10.77.0.1:8200/x",
       ""},
      {"unspecified without a port", "http://0.0.0.0/x?y", kRemote, true, "http://10.77.0.1/x?y",
       ""},
      {"IPv6 unspecified", "http://[::]:8200/x", kRemote, true, "http://10.77.0.1:8200/x", ""},
      {"unspecified, IPv6 server", "http://0.0.0.0:8200/x", "http://[2001:db8::1]/d.xml", true,
       "http://[2001:db8::1]:8200/x", ""},
      {"unspecified, server unknown", "http://0.0.0.0:8200/x", "", false, nullptr,
       "unspecified address"},
      {"no origin: remote hosts only", "http://10.77.0.1/x", "", true, nullptr, ""},
      {"no origin: loopback refused", "http://127.0.0.1/x", "", false, nullptr, "this machine"},
      {"five parts", "http://1.2.3.4.5/", kRemote, false, nullptr, "cannot be read"},
      {"a part too large", "http://256.1.1.1/", kRemote, false, nullptr, "cannot be read"},
      {"a number too large", "http://4294967296/", kRemote, false, nullptr, "cannot be read"},
      {"a bad octal digit", "http://08.1.1.1/", kRemote, false, nullptr, "cannot be read"},
      {"percent-encoded", "http://%31%32%37.0.0.1/", kRemote, false, nullptr, "cannot be read"},
      {"full-width digits", "http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/", kRemote, false,
       nullptr, "cannot be read"},
      {"a backslash", "http://127.0.0.1\\.example/", kRemote, false, nullptr, "cannot be read"},
      {"no host", "http:///path", kRemote, false, nullptr, "cannot be read"},
      {"an unclosed bracket", "http://[::1/", kRemote, false, nullptr, "cannot be read"},
      {"no URL at all", "/media/a.mp3", kRemote, false, nullptr, "cannot be read"},
  };
  // The checks below do not stop the loop, so one failing row does not hide the later ones; the
  // row's name tells them apart.
  for (const Case& c : cases) {
    const UrlOrigin verdict = CheckUrlOrigin(c.url, c.origin, Own());
    EXPECT_EQ(verdict.allowed, c.allowed) << c.name << ": " << verdict.reason;
    if (c.allowed) {
      EXPECT_EQ(verdict.UrlFor(c.url), c.used != nullptr ? c.used : c.url) << c.name;
      // The replaced field is filled exactly when the host was exchanged, so a caller can tell a
      // rewritten URL from one passed on as given.
      EXPECT_EQ(verdict.replaced.empty(), c.used == nullptr) << c.name;
      EXPECT_EQ(verdict.reason, "") << c.name;
    } else {
      // Looks for a part of the text, so the wording around it may change. An empty expected part
      // would match any reason, which is why every refused row names one.
      EXPECT_NE(verdict.reason.find(c.reason), std::string::npos)
          << c.name << ": " << verdict.reason;
    }
  }
}

TEST(UrlOrigin, OnTheServersNetwork) {
  struct Case {
    const char* url;
    const char* origin;
    bool on;
  } cases[] = {
      {"http://192.168.1.5:8200/a", "http://192.168.1.5:49152/d.xml", true},
      {"http://192.168.1.77/a", "http://192.168.1.5/d.xml", true},
      {"http://10.9.0.5/a", "http://192.168.1.5/d.xml", false},
      {"http://[2001:db8::7]/a", "http://[2001:db8::5]/d.xml", true},
      {"http://192.168.1.77/a", "http://[2001:db8::5]/d.xml", false},
      {"http://nas.local/a", "http://192.168.1.5/d.xml", false},
      {"http://nas.local/a", "http://NAS.local/d.xml", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OnNetworkOf(c.url, c.origin, Own()), c.on) << c.url << " from " << c.origin;
  }
}

TEST(UrlOrigin, TheSystemsOwnAddresses) {
  // Whatever else the machine has, its loopback is among its addresses, and a URL naming
  // one of them is refused for a remote server.
  const std::vector<ClientAddress> own = *ClientAddresses();
  bool loopback = false;
  for (const ClientAddress& address : own) {
    if (!address.v6 && address.bytes[0] == 127) loopback = true;
    // IPv6 addresses are left out because the host text below is built in dotted form; loopback is
    // left out because the table already covers it. On a machine with nothing else, the refusal
    // below is not exercised at all.
    if (address.v6 || address.bytes[0] == 127) continue;
    // std::to_string turns each byte into a decimal number, whereas streaming a uint8_t would
    // write it as a character.
    const std::string host =
        std::to_string(address.bytes[0]) + "." + std::to_string(address.bytes[1]) + "." +
        std::to_string(address.bytes[2]) + "." + std::to_string(address.bytes[3]);
    // No address list is passed here, unlike in the table, so this also covers the form of the
    // call that does without one.
    EXPECT_FALSE(CheckUrlOrigin("http://" + host + ":1/x", "http://203.0.113.9/d.xml").allowed)
        << host;
  }
  EXPECT_TRUE(loopback);
  // The opposite case: an address that is not the machine's must not be taken for one of its own.
  EXPECT_EQ(PlaceOfUrlHost("http://203.0.113.9/", own), HostPlace::kRemote);
}

}  // namespace
}  // namespace lumenhall
