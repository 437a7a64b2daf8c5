// Which requests may go through a proxy: only where the environment names one, and never to a
// host on the local network.
#include "platform/http/proxy_choice.h"

#include <gtest/gtest.h>

#include "platform/socket_api.h"
#include "tests/support/environment.h"

namespace lumenhall {
namespace {

// Parses the textual address into the network's raw bytes. inet_pton returns 1 only when the text
// is a valid address of that family, so a mistyped row is reported here with its text.
LocalNetwork Network(int family, const char* address, int prefixLength) {
  LocalNetwork network;
  network.family = family;
  EXPECT_EQ(inet_pton(family, address, network.address), 1) << address;
  network.prefixLength = prefixLength;
  return network;
}

TEST(ProxyChoice, HostsOfTheLocalNetwork) {
  // The interfaces of a machine on a LAN of public addresses.
  const std::vector<LocalNetwork> interfaces = {Network(AF_INET, "198.51.100.20", 24),
                                                Network(AF_INET6, "2001:db8:5::20", 64),
                                                Network(AF_INET, "203.0.113.130", 25)};
  struct Case {
    const char* host;
    bool local;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"0.0.0.0", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"172.15.255.255", false},
      {"192.168.1.20", true},
      {"192.169.1.20", false},
      {"169.254.10.1", true},
      {"8.8.8.8", false},
      {"198.51.100.77", true},  // an interface's own network
      {"198.51.101.77", false},
      {"203.0.113.200", true},  // a /25: the upper half
      {"203.0.113.100", false},
      {"[::1]", true},
      {"::1", true},
      {"[::]", true},
      {"[fe80::1%25eth0]", true},
      {"[fe80::1%eth0]", true},
      {"[fd12:3456::1]", true},
      {"[fc00::1]", true},
      {"[::ffff:192.168.0.5]", true},
      {"[::ffff:8.8.8.8]", false},
      {"[2001:db8:5::99]", true},
      {"[2001:db8:6::99]", false},
      {"[2606:4700::1]", false},
      {"nas", true},
      {"nas.", true},
      {"localhost", true},
      {"LocalHost", true},
      {"media.localhost", true},
      {"nas.local", true},
      {"NAS.LOCAL.", true},
      {"tv.home.arpa", true},
      {"media.example", false},
      {"nas.local.example", false},
      {"999.1.1.1", false},
      {"[::1", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLocalNetworkHost(c.host, interfaces), c.local) << c.host;
}

// The environment belongs to the whole process, so it is cleared on both sides of a test: a proxy
// set in the calling shell cannot leak in, and one set here cannot leak out.
class ProxyVariables : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    // Both spellings are cleared because outside Windows they are two separate variables.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      testing::ClearEnvironment(name);
    }
  }
};

TEST_F(ProxyVariables, AProxyOnlyWhereTheEnvironmentNamesOneAsLibcurlReadsIt) {
  struct Case {
    const char* variable;  // set to a proxy's URL; null: none
    bool named;
  } cases[] = {
    {nullptr, false},
    {"http_proxy", true},
    {"all_proxy", true},
    {"ALL_PROXY", true},
#if defined(_WIN32)
    {"HTTP_PROXY", true},  // names in Windows' environment have no letter case
#else
    {"HTTP_PROXY", false},  // libcurl never reads it: a CGI request may set it
#endif
  };
  for (const Case& c : cases) {
    // Without this the http_proxy of an earlier row would still be set in the HTTP_PROXY row,
    // which expects no proxy outside Windows.
    Clear();
    if (c.variable != nullptr) testing::SetEnvironment(c.variable, "http://127.0.0.1:3128");
    const char* name = c.variable != nullptr ? c.variable : "(none)";
    EXPECT_EQ(ProxyConfigured(), c.named) << name;
    EXPECT_EQ(MayUseProxy("http://203.0.113.7/item.mp3"), c.named) << name;
    EXPECT_EQ(MayUseProxy("http://media.example:8200/item.mp3"), c.named) << name;
    // These three stay false even in the rows that name a proxy: a local host overrides the
    // environment.
    EXPECT_FALSE(MayUseProxy("http://192.168.1.20:8200/MediaItems/1.mp3")) << name;
    EXPECT_FALSE(MayUseProxy("http://[fe80::1%25eth0]:8200/x")) << name;
    EXPECT_FALSE(MayUseProxy("http://nas:9000/x")) << name;
  }
  // The last row's HTTP_PROXY is still set at this point. On Windows this call replaces it, as
  // both names are one variable; elsewhere it does not count.
  testing::SetEnvironment("http_proxy", "");
  EXPECT_FALSE(ProxyConfigured()) << "an empty variable names none";
}

}  // namespace
}  // namespace lumenhall
