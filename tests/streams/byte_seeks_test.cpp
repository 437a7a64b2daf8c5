// A resource whose server says it cannot be read from a byte position: the stack reads it from
// the start, and a seek far from where it stands fails at once, without a request the server
// would refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streams/open_stream_for_url.h"
#include "streams/owned_stream.h"
#include "tests/support/test_http_server.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

TEST(ByteSeeksTest, AFarSeekIsRefusedAtOnceWithoutARequest) {
  const std::vector<uint8_t> content = TestHttpServer::PatternContent(1000000);
  TestHttpServer server(content);
  ASSERT_TRUE(server.Listening());
  const std::string url = server.Url(HttpScript::kRanges);
  for (ByteSeeks seeks : {ByteSeeks::kAllowed, ByteSeeks::kRefused}) {
    const bool refused = seeks == ByteSeeks::kRefused;
    SCOPED_TRACE(refused ? "refused" : "allowed");
    server.ClearRequests();
    OwnedStream stream(OpenStreamForUrl(WideFromNarrow(kCodePageUtf8, url.c_str()).Text(),
                                        LocalFiles::kRefused, seeks));
    std::vector<uint8_t> first(1000);
    ASSERT_EQ(stream->Read(first.data(), 1000), 1000);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), content.begin()));
    const size_t requests = server.Requests().size();
    // Farther than the cache reads through to get there.
    const int64_t far = 900000;
    const int64_t position = stream->Seek(far, kSeekFromStart);
    if (refused) {
      EXPECT_EQ(stream->LastError(), kStreamNotSupported);
      EXPECT_EQ(server.Requests().size(), requests);  // nothing was asked for the seek
      uint8_t byte;
      stream->Read(&byte, 1);
      // Never a request from a byte position: the server would refuse it.
      for (const ReceivedRequest& request : server.Requests()) {
        EXPECT_EQ(request.Header("Range"), "bytes= 0-");
      }
    } else {
      EXPECT_EQ(position, far);
      std::vector<uint8_t> there(1000);
      ASSERT_EQ(stream->Read(there.data(), 1000), 1000);
      EXPECT_TRUE(std::equal(there.begin(), there.end(), content.begin() + far));
    }
  }
}

}  // namespace
}  // namespace lumenhall
