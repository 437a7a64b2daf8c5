/*
 * Checks how http URLs are parsed, printed, resolved against a base and compared with a sender's
 * address. ParseHttpUrl splits a text into host, port and path in an HttpUrl; HttpUrlText and
 * HostHeaderValue build text from those fields. ResolveUrl and LocationMatchesSender work on
 * texts, and the cases expect them to refuse other schemes as the parser does.
 */
#include "upnp/net/url.h"

#include <gtest/gtest.h>

#include <string>

namespace lumenhall {
namespace {

struct ParseCase {
  const char* text;
  bool ok;
  const char* host;
  uint16_t port;
  const char* path;
};

TEST(HttpUrl, ParsesHttpUrlsAndRefusesEverythingElse) {
  const ParseCase cases[] = {
      {"http://192.168.1.5:8200/rootDesc.xml", true, "192.168.1.5", 8200, "/rootDesc.xml"},
      {"HTTP://Media.Local/Desc?x=1#frag", true, "media.local", 80, "/Desc?x=1"},
      {"http://10.0.0.1", true, "10.0.0.1", 80, "/"},
      {"http://10.0.0.1?q", true, "10.0.0.1", 80, "/?q"},
      {"http://10.0.0.1:/a", true, "10.0.0.1", 80, "/a"},
      {"http://[fe80::1]:49152/description.xml", true, "fe80::1", 49152, "/description.xml"},
      {"https://10.0.0.1/", false, "", 0, ""},
      {"ftp://10.0.0.1/", false, "", 0, ""},
      {"file:///etc/passwd", false, "", 0, ""},
      {"http://", false, "", 0, ""},
      {"http:///path", false, "", 0, ""},
      {"http://user@10.0.0.1/", false, "", 0, ""},
      {"http://10.0.0.1:0/", false, "", 0, ""},
      {"http://10.0.0.1:65536/", false, "", 0, ""},
      {"http://10.0.0.1:80a/", false, "", 0, ""},
      {"http://10.0.0.1 /x", false, "", 0, ""},
      {"http://10.0.0.1/a\x01", false, "", 0, ""},
      {"http://[fe80::1/", false, "", 0, ""},
      {"http://ho%73t/", false, "", 0, ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    HttpUrl url;
    ASSERT_EQ(ParseHttpUrl(c.text, &url), c.ok);
    // The fields are compared after a successful parse alone; what a refused text leaves in url is
    // not part of the contract tested here.
    if (!c.ok) continue;
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
  }
}

TEST(HttpUrl, RefusesUrlsLongerThanTheLimit) {
  const std::string prefix = "http://10.0.0.1/";
  HttpUrl url;
  // The prefix is 16 characters long, so the filler brings the text to exactly kMaxUrlLength,
  // which is accepted. The next line adds one more and must be refused.
  EXPECT_TRUE(ParseHttpUrl(prefix + std::string(kMaxUrlLength - prefix.size(), 'a'), &url));
  EXPECT_FALSE(ParseHttpUrl(prefix + std::string(kMaxUrlLength - prefix.size() + 1, 'a'), &url));
}

TEST(HttpUrl, TextAndHostHeaderShowThePortOnlyWhenNotEighty) {
  HttpUrl url;
  // The port is written out but equals the default, so both texts below leave it off.
  ASSERT_TRUE(ParseHttpUrl("http://10.0.0.1:80/a", &url));
  EXPECT_EQ(HttpUrlText(url), "http://10.0.0.1/a");
  EXPECT_EQ(HostHeaderValue(url), "10.0.0.1");
  ASSERT_TRUE(ParseHttpUrl("http://[fe80::1]:8200/a", &url));
  // The brackets that parsing removed from the host must come back, or the port could not be told
  // from the address.
  EXPECT_EQ(HttpUrlText(url), "http://[fe80::1]:8200/a");
  EXPECT_EQ(HostHeaderValue(url), "[fe80::1]:8200");
}

TEST(HttpUrl, ResolvesReferencesAgainstABase) {
  const struct {
    const char* base;
    const char* reference;
    // An empty text means that the reference was refused. Otherwise it is the normalized URL: no
    // fragment, no port 80, dot segments removed. From /b/c/ the reference "../../../g" climbs
    // past the root, and the extra step is dropped, giving /g.
    const char* expected;
  } cases[] = {
      // The reference resolution examples of the URI syntax, on an http base.
      {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
      {"http://a/b/c/d;p?q", "/g", "http://a/g"},
      {"http://a/b/c/d;p?q", "//g", "http://g/"},
      {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
      {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
      {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q"},
      {"http://a/b/c/d;p?q", "", "http://a/b/c/d;p?q"},
      {"http://a/b/c/d;p?q", ".", "http://a/b/c/"},
      {"http://a/b/c/d;p?q", "..", "http://a/b/"},
      {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
      {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "/./g/../h", "http://a/h"},
      // Shapes that servers send.
      {"http://192.168.1.5:8200/rootDesc.xml", "/ctl/ContentDir",
       "http://192.168.1.5:8200/ctl/ContentDir"},
      {"http://192.168.1.7:49152/", "upnp/control/cds",
       "http://192.168.1.7:49152/upnp/control/cds"},
      {"http://192.168.1.7:49152/description.xml", "http://192.168.1.7:49153/cds",
       "http://192.168.1.7:49153/cds"},
      {"http://10.0.0.1/", "HTTP://10.0.0.2:80/x/../y", "http://10.0.0.2/y"},
      // Nothing but http comes out.
      {"http://10.0.0.1/", "https://10.0.0.2/x", ""},
      {"http://10.0.0.1/", "javascript:alert(1)", ""},
      {"http://10.0.0.1/", "/a b", ""},
      {"https://10.0.0.1/", "x", ""},
      {"not a url", "x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    EXPECT_EQ(ResolveUrl(c.base, c.reference), c.expected);
  }
}

TEST(HttpUrl, LocationMustBeHttpOnTheSendersAddress) {
  EXPECT_TRUE(LocationMatchesSender("http://10.0.0.2:8200/rootDesc.xml", "10.0.0.2"));
  EXPECT_FALSE(LocationMatchesSender("http://10.0.0.3:8200/rootDesc.xml", "10.0.0.2"));
  // The host must match as a whole, so a name that merely begins with the sender's address fails.
  EXPECT_FALSE(LocationMatchesSender("http://10.0.0.2.evil:80/", "10.0.0.2"));
  EXPECT_FALSE(LocationMatchesSender("http://10.0.0.2@10.0.0.3/", "10.0.0.2"));
  EXPECT_FALSE(LocationMatchesSender("https://10.0.0.2/", "10.0.0.2"));
  // The host is compared as text: a name is not looked up, even one that usually stands for the
  // sender's address.
  EXPECT_FALSE(LocationMatchesSender("http://localhost/", "127.0.0.1"));
  EXPECT_FALSE(LocationMatchesSender("http://10.0.0.2/", ""));
}

}  // namespace
}  // namespace lumenhall
