// The proxy that the environment names, seen from a loopback proxy of the test's own: it gets
// the requests for hosts beyond the local network and never one for a host on it. Run in a
// network of its own (in_private_network.sh): only loopback and a link of public addresses,
// 198.51.100.1/24, so that a request that should have gone to the proxy and went elsewhere
// ends there.
#include <gtest/gtest.h>

#include <string>

#include "platform/http/http_client.h"
#include "tests/support/environment.h"
#include "tests/support/test_http_server.h"

namespace lumenhall {
namespace {

// Answers every request with 200 and a body that names who answered.
LoopbackHttpServer::Handler Answering(const std::string& who) {
  return [who](int socket, const ReceivedRequest&) {
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(who.size()) +
                               "\r\nConnection: close\r\n\r\n" + who;
    LoopbackHttpServer::SendAll(socket, answer.data(), answer.size());
    return LoopbackHttpServer::Then::kClose;
  };
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(proxy_.Listening() && origin_.Listening());
    testing::SetEnvironment("http_proxy", proxy_.Url("").c_str());
  }
  void TearDown() override {
    for (const char* name : {"http_proxy", "no_proxy", "NO_PROXY"}) {
      testing::ClearEnvironment(name);
    }
  }

  // Who answered a GET of url: "proxy", "origin", or "" when none did.
  std::string AnsweredBy(const std::string& url) {
    HttpClient client;
    HttpRequestOptions options;
    options.url = url;
    options.headTimeoutMs = 500;
    if (!client.Send(options) || client.StatusCode() != 200) return "";
    char body[16] = {};
    const int64_t n = client.ReadBody(reinterpret_cast<uint8_t*>(body), sizeof body - 1);
    return n > 0 ? std::string(body, static_cast<size_t>(n)) : "";
  }

  LoopbackHttpServer proxy_{Answering("proxy")};
  LoopbackHttpServer origin_{Answering("origin")};
};

TEST_F(ProxyTest, BeyondTheLocalNetworkThroughTheProxyAndNeverOnIt) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(origin_.Port());
  struct Case {
    std::string url;
    const char* answeredBy;
    const char* proxySees;  // the request line the proxy gets; null: none
  } cases[] = {
      {origin + "/item", "origin", nullptr},
      {"http://localhost:" + std::to_string(origin_.Port()) + "/item", "origin", nullptr},
      {"http://203.0.113.7/item.mp3", "proxy", "GET http://203.0.113.7/item.mp3 HTTP/1.1"},
      {"http://media.example:8200/a", "proxy", "GET http://media.example:8200/a HTTP/1.1"},
      // The link's own network: a host there is asked directly (and does not answer).
      {"http://198.51.100.9:8200/MediaItems/1.mp3", "", nullptr},
      {"http://192.168.77.9:8200/MediaItems/1.mp3", "", nullptr},
  };
  for (const Case& c : cases) {
    proxy_.ClearRequests();
    origin_.ClearRequests();
    EXPECT_EQ(AnsweredBy(c.url), c.answeredBy) << c.url;
    auto requests = proxy_.Requests();
    if (c.proxySees == nullptr) {
      EXPECT_TRUE(requests.empty()) << c.url << ": the proxy saw " << requests[0].line;
    } else {
      ASSERT_EQ(requests.size(), 1u) << c.url;
      EXPECT_EQ(requests[0].line, c.proxySees);
    }
  }
}

TEST_F(ProxyTest, NoProxyExemptsHostsAndWithoutAVariableThereIsNone) {
  testing::SetEnvironment("no_proxy", "203.0.113.7");
  EXPECT_EQ(AnsweredBy("http://203.0.113.7/item.mp3"), "");
  EXPECT_EQ(AnsweredBy("http://203.0.113.8/item.mp3"), "proxy");
  testing::ClearEnvironment("no_proxy");
  testing::ClearEnvironment("http_proxy");
  proxy_.ClearRequests();
  EXPECT_EQ(AnsweredBy("http://203.0.113.8/item.mp3"), "");
  EXPECT_TRUE(proxy_.Requests().empty());
}

}  // namespace
}  // namespace lumenhall
