// Content through the whole stack that OpenStreamForUrl builds, from the
// scripted server: what it asks, and how it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "streams/block_cache_stream.h"
#include "streams/http_stream.h"
#include "streams/open_stream_for_url.h"
#include "streams/owned_stream.h"
#include "tests/support/test_http_server.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

// Opening, seeking and reading a piece cost one request, from the block where
// the read goes: the size comes with its answer, and nothing is read ahead
// from where no read went.
TEST(StackRequestTest, OpenSeekAndReadCostOneRequestFromWhereTheReadGoes) {
  constexpr int64_t kContent = 4 * 1024 * 1024;
  constexpr int64_t kPiece = 65536;
  const auto content = TestHttpServer::PatternContent(kContent);
  TestHttpServer server(content);
  for (int64_t at : {int64_t{0}, int64_t{1000000}}) {
    SCOPED_TRACE(at);
    server.ClearRequests();
    OwnedStream stream(OpenStreamForUrl(
        WideFromNarrow(kCodePageUtf8, server.Url(HttpScript::kRanges).c_str()).Text(),
        LocalFiles::kRefused));
    if (at > 0) {
      ASSERT_EQ(stream->Seek(at, kSeekFromStart), at);
    }
    std::vector<uint8_t> bytes(kPiece);
    ASSERT_EQ(stream->Read(bytes.data(), kPiece), kPiece);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin() + at));
    stream.reset();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Header("Range"),
              "bytes= " + std::to_string(BlockCacheStream::BlockStart(at)) + "-");
  }
}

// Destroying the stack while the server holds the connection open without
// sending aborts the transfer. The longest wait destruction may then make is
// for the reader's answer to that abort, one transfer step; the bound is just
// above it, so that a stack which waited out a longer limit (a Browse's 30 s,
// the producer's 20 s pause, two steps) fails.
TEST(StalledStackTest, DestructionReturnsWhileTheServerStalls) {
  const auto bound = std::chrono::milliseconds(HttpStream::kTransferStepMs + 1000);
  // The size probe's request stalls after its head; a stream that was read
  // from stalls in the read-ahead after the first bytes.
  for (HttpScript script : {HttpScript::kStallAfterHead, HttpScript::kStallMidBody}) {
    SCOPED_TRACE(TestHttpServer::PathOf(script));
    TestHttpServer server(TestHttpServer::PatternContent(8 * 1024 * 1024));
    OwnedStream stream(OpenStreamForUrl(
        WideFromNarrow(kCodePageUtf8, server.Url(script).c_str()).Text(), LocalFiles::kRefused));
    // Past the pieces that a Read reads itself, so that the producer reads on.
    std::vector<uint8_t> bytes(1024 * 1024);
    if (script == HttpScript::kStallMidBody) {
      ASSERT_EQ(stream->Read(bytes.data(), static_cast<int64_t>(bytes.size())),
                static_cast<int64_t>(bytes.size()));
    } else {
      stream->Seek(0, kSeekFromEnd);  // the size probe's answer has its head
    }
    ASSERT_TRUE(server.WaitForStall(10000));
    auto destroyed = std::async(std::launch::async, [&stream] { stream.reset(); });
    ASSERT_EQ(destroyed.wait_for(bound), std::future_status::ready);
  }
}

}  // namespace
}  // namespace lumenhall
