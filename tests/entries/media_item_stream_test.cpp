// An item's content over HTTP, from the loopback test server (a POSIX fixture).
#include "entries/media_item_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/entries/entry_fixtures.h"
#include "tests/support/test_http_server.h"

namespace lumenhall {
namespace {

using testing::MakeItem;

TEST(MediaItemEntry, OpenStreamReadsTheResource) {
  const std::vector<uint8_t> content = TestHttpServer::PatternContent(7);
  TestHttpServer server(content);
  const std::string url = server.Url(HttpScript::kRanges);
  // Widening char by char is right for ASCII text, which is what this URL consists of.
  const std::u16string wide(url.begin(), url.end());

  MediaItemEntry item(MakeItem(u"f", wide.c_str()));
  ByteStream* stream = nullptr;
  ASSERT_EQ(item.OpenStream(&stream), kEntrySuccess);
  ASSERT_NE(stream, nullptr);
  uint8_t buffer[16] = {};
  // The buffer is larger than the content, so Read returns the short count 7 and the comparison
  // covers just those bytes.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 7);
  EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer));
  // The caller owns the stream and destroys it while the server is still running.
  DestroyObject(stream);
}

}  // namespace
}  // namespace lumenhall
