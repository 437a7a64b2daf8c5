/*
 * Runs HttpClient against scripted servers on this machine and compares both ends: what the client
 * returns, and what the server recorded as requests. A test sends with the fixture's options,
 * looks at the status, the cause or the headers, and then reads the body until ReadBody answers 0.
 * The recorded requests are cleared between the cases of a loop, so that the counts belong to one
 * case.
 */
#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/support/loopback.h"
#include "tests/support/test_http_server.h"

namespace lumenhall {
namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  // The server is built from content_, which therefore has to be declared, and so initialized,
  // before server_.
  HttpClientTest() : content_(TestHttpServer::PatternContent(10000)), server_(content_) {}

  HttpRequestOptions Options(const std::string& url, const char* verb = "GET") {
    HttpRequestOptions options;
    options.verb = verb;
    options.url = url;
    // The tests compare these strings literally with what the server received, down to the space
    // after "bytes=". A change here has to be made in their expectations too.
    options.headers = {"Accept: */*", "User-Agent: Tavo Vireland", "Range: bytes= 0-"};
    options.maxRedirects = 3;
    return options;
  }

  std::vector<uint8_t> content_;
  TestHttpServer server_;
};

TEST_F(HttpClientTest, SendsOnlyTheRequestLineHostAndTheGivenHeaders) {
  ASSERT_TRUE(server_.Listening());
  HttpClient client;
  std::string url = server_.Url(HttpScript::kRanges);
  url.insert(7, "someone:secret@");  // credentials in the URL never go out
  for (const char* verb : {"GET", "HEAD"}) {
    server_.ClearRequests();
    // Neither the fragment nor the credentials may show up in the request line or in the Host
    // header checked below.
    ASSERT_TRUE(client.Send(Options(url + "#part", verb)));
    EXPECT_EQ(client.StatusCode(), 206);
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].line, std::string(verb) + " /ranges HTTP/1.1");
    std::vector<std::string> expected = {"Host: 127.0.0.1:" + std::to_string(server_.Port()),
                                         "Accept: */*", "User-Agent: Tavo Vireland",
                                         "Range: bytes= 0-"};
    // The whole list is compared, so a header that the client added on its own, or a changed
    // order, fails the test.
    EXPECT_EQ(requests[0].headers, expected);
  }
  // The client still holds the answer to the last verb, HEAD. The two spellings show that the
  // lookup ignores case.
  ASSERT_NE(client.FindHeader("content-range"), nullptr);
  EXPECT_STREQ(client.FindHeader("Content-Range"), "bytes 0-9999/10000");
  uint8_t byte;
  EXPECT_EQ(client.ReadBody(&byte, 1), 0);  // a HEAD answer has no body
}

TEST_F(HttpClientTest, ReadsTheBodyInPiecesOfAnySize) {
  HttpClient client;
  ASSERT_TRUE(client.Send(Options(server_.Url(HttpScript::kRanges))));
  std::vector<uint8_t> body(content_.size() + 10);
  int64_t total = 0;
  // Nothing retries a short read here, so each call has to fill its piece: 1 + 7 + 1000 leaves
  // 8992 bytes, which the last call must deliver at once although it asks for more.
  for (int64_t piece : {1, 7, 1000, 100000}) {
    int64_t n = client.ReadBody(body.data() + total, piece);
    ASSERT_GE(n, 0);
    total += n;
  }
  EXPECT_EQ(total, static_cast<int64_t>(content_.size()));
  body.resize(static_cast<size_t>(total));
  EXPECT_EQ(body, content_);
  // Reading on after the end is not an error: it answers 0 again.
  EXPECT_EQ(client.ReadBody(body.data(), 10), 0);
}

// Large reads take the chunks straight into their buffers and small ones are
// served from bytes held ahead: a mix of the two, in either order, still
// delivers every byte once and in order.
TEST_F(HttpClientTest, ReadsALongBodyInLargeAndSmallPiecesMixed) {
  const std::vector<uint8_t> content = TestHttpServer::PatternContent(6 * 1024 * 1024);
  TestHttpServer server(content);
  // Each order adds up to less than the 6291456 bytes of content, so the loop starts it again. The
  // first adds up to 4964036, which leaves 1327420 bytes for its second round if every read is
  // filled.
  const std::vector<std::vector<int64_t>> orders = {
      {1048576, 4096, 1048576, 100, 700000, 65536, 2097152},
      {4096, 4096, 3000000, 1, 524288, 524287, 1048576},
  };
  for (const auto& pieces : orders) {
    HttpClient client;
    ASSERT_TRUE(client.Send(Options(server.Url(HttpScript::kRanges))));
    std::vector<uint8_t> body(content.size());
    int64_t total = 0;
    for (size_t i = 0; total < static_cast<int64_t>(body.size()); ++i) {
      const int64_t piece = std::min<int64_t>(pieces[i % pieces.size()],
                                              static_cast<int64_t>(body.size()) - total);
      const int64_t n = client.ReadBody(body.data() + total, piece);
      // A 0 before the whole content has come is a failure, which also keeps the loop from running
      // forever.
      ASSERT_GT(n, 0) << "at " << total;
      ASSERT_LE(n, piece);
      total += n;
    }
    EXPECT_EQ(body, content);
    uint8_t byte;
    EXPECT_EQ(client.ReadBody(&byte, 1), 0);
  }
}

// A redirection that is not followed is the final answer, and the client
// says why it stopped there. A server on this machine may send the client to
// another of its ports or names; the unspecified address is the server's own.
// (Refusals of this machine for a server elsewhere need one elsewhere: the
// quirk table of the test network has them.)
TEST_F(HttpClientTest, FollowsAtMostThreeRedirectsToHostsTheOriginRuleAllows) {
  TestHttpServer elsewhere(content_);
  const std::string port = std::to_string(server_.Port());
  // The request counts include the first request. With maxRedirects at 3, the chain costs 1 + 3 =
  // 4 requests, and the fourth 302 is the final answer. A refused redirect costs only the one
  // request that led to it.
  struct Case {
    std::string url;
    int32_t status;
    size_t requests;
    size_t requestsElsewhere;
    std::string cause;
  } cases[] = {
      {server_.Url(HttpScript::kRedirect), 206, 2, 0, ""},
      {server_.RedirectUrl("http://127.0.0.1:" + port + "/ranges"), 206, 2, 0, ""},
      {server_.Url(HttpScript::kRedirectChain4), 302, 4, 0, "too many redirects"},
      {server_.Url(HttpScript::kRedirectToHttps), 302, 1, 0,
       "redirect to a URL other than http refused"},
      {server_.RedirectUrl(elsewhere.Url(HttpScript::kRanges)), 206, 1, 1, ""},
      {server_.RedirectUrl("http://localhost:" + port + "/ranges"), 206, 2, 0, ""},
      {server_.RedirectUrl("http://0.0.0.0:" + port + "/ranges"), 206, 2, 0, ""},
      {server_.RedirectUrl("http://0x7f.1.2.3.4:" + port + "/ranges"), 302, 1, 0,
       "redirect to http://0x7f.1.2.3.4:" + port +
           "/ranges refused: it has a host that cannot be read (0x7f.1.2.3.4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    server_.ClearRequests();
    elsewhere.ClearRequests();
    HttpClient client;
    // Send succeeds even where a redirect is refused, because an answer did arrive. Only the
    // status and Cause tell the cases apart.
    ASSERT_TRUE(client.Send(Options(c.url)));
    EXPECT_EQ(client.StatusCode(), c.status);
    EXPECT_EQ(client.Cause(), c.cause);
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), c.requests);
    // Each hop has to repeat the Range header, on the other server too; otherwise the target would
    // answer from a different position.
    for (const auto& request : requests) EXPECT_EQ(request.Header("Range"), "bytes= 0-");
    requests = elsewhere.Requests();
    ASSERT_EQ(requests.size(), c.requestsElsewhere);
    for (const auto& request : requests) EXPECT_EQ(request.Header("Range"), "bytes= 0-");
  }
}

TEST_F(HttpClientTest, FailsForUrlsItCannotServe) {
  // One client goes through all the failures, so each Send also shows that the one before left no
  // open state or old cause behind.
  HttpClient client;
  for (const char* url : {"", "not a url", "https://127.0.0.1/x", "ftp://127.0.0.1/x"}) {
    EXPECT_FALSE(client.Send(Options(url))) << url;
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(client.Cause(), "not an http URL");
  }
  const std::string refused = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/";
  EXPECT_FALSE(client.Send(Options(refused)));
  EXPECT_EQ(client.Cause(), "connection refused");
  // None of the failed sends may have reached the fixture's server.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpClientTest, AbortEndsABodyReadWaitingForAStalledServer) {
  HttpClient client;
  ASSERT_TRUE(client.Send(Options(server_.Url(HttpScript::kStallAfterHead))));
  // The head has arrived and the server is silent by now, so the read below can only end through
  // the abort.
  ASSERT_TRUE(server_.WaitForStall(10000));
  // The abort may come before ReadBody starts or while it waits; both have to give -1.
  std::thread aborter([&] { client.Abort(); });
  uint8_t buffer[100];
  EXPECT_EQ(client.ReadBody(buffer, sizeof buffer), -1);
  aborter.join();
  // An abort is final: even a URL that would be answered normally is refused by this client
  // afterwards.
  EXPECT_FALSE(client.Send(Options(server_.Url(HttpScript::kRanges))));
}

}  // namespace
}  // namespace lumenhall
