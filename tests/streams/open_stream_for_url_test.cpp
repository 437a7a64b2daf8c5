#include "streams/open_stream_for_url.h"

#include <gtest/gtest.h>

#include "streams/classify_url.h"
#include "streams/file_stream.h"
#include "streams/http_stream.h"
#include "streams/read_ahead_stream.h"
#include "streams/skip_ahead_cache_stream.h"
#include "streams/url_stream.h"
#include "tests/support/test_http_server.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

TEST(ClassifyUrlTest, KindFollowsTheSchemeInAnyCase) {
  struct Case {
    const char16_t* url;
    UrlKind kind;
  } cases[] = {
      {u"http://host/a.mp3", kUrlHttp},
      {u"HTTP://HOST/A.MP3", kUrlHttp},
      {u"hTtP://h", kUrlHttp},
      {u"rtsp://host/live", kUrlRtsp},
      {u"MMS://host/x", kUrlMms},
      {u"https://host/a", kUrlOther},
      {u"ftp://host/a", kUrlOther},
      {u"http://", kUrlOther},
      {u"http:///path", kUrlOther},
      {u"", kUrlOther},
      {nullptr, kUrlOther},
      {u"a.mp3", kUrlOther},
      {u"C:\\Music\\a.mp3", kUrlOther},
      {u"http:/host", kUrlOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyUrl(c.url), c.kind)
        << (c.url ? NarrowFromWide(kCodePageUtf8, c.url).Text() : "null");
  }
}

TEST(OpenStreamForUrlTest, LocalTextsGiveAFileStream) {
  for (const char16_t* text : {u"C:\\Music\\a.mp3", u"music/a.mp3", u"", u"file:///tmp/a.mp3",
                               u"FILE://x", static_cast<const char16_t*>(nullptr)}) {
    std::unique_ptr<ByteStream> stream(OpenStreamForUrl(text));
    auto* file = dynamic_cast<FileStream*>(stream.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->LastError(), kStreamFailed);  // none of them can be opened here
  }
}

// The layers from the top: cache, ring, URL stream; and what the scheme chose.
struct Stack {
  SkipAheadCacheStream* cache = nullptr;
  ReadAheadStream* ring = nullptr;
  UrlStream* url = nullptr;
};

Stack Layers(ByteStream* top) {
  Stack stack;
  stack.cache = dynamic_cast<SkipAheadCacheStream*>(top);
  if (stack.cache != nullptr) stack.ring = dynamic_cast<ReadAheadStream*>(stack.cache->Inner());
  if (stack.ring != nullptr) stack.url = dynamic_cast<UrlStream*>(stack.ring->Inner());
  return stack;
}

TEST(OpenStreamForUrlTest, HttpUrlGivesTheWholeStackWithHttpAtTheBottom) {
  auto content = TestHttpServer::PatternContent(70000);
  TestHttpServer server(content);
  std::string url = server.Url(HttpScript::kRanges);
  url.replace(0, 4, "HTTP");
  std::unique_ptr<ByteStream> stream(
      OpenStreamForUrl(WideFromNarrow(kCodePageUtf8, url.c_str()).Text()));
  Stack stack = Layers(stream.get());
  ASSERT_NE(stack.url, nullptr);
  EXPECT_EQ(stack.ring->Capacity(), 5242880);
  EXPECT_NE(dynamic_cast<HttpStream*>(stack.url->Scheme().Selected()), nullptr);
  std::vector<uint8_t> bytes(content.size());
  ASSERT_EQ(stream->Read(bytes.data(), 70000), 70000);
  EXPECT_EQ(bytes, content);
}

TEST(OpenStreamForUrlTest, UrlsWithNothingToReadGiveAStackThatEndsAtOnce) {
  for (const char16_t* text :
       {u"rtsp://127.0.0.1/live", u"mms://127.0.0.1/x", u"http://", u"https://127.0.0.1/a"}) {
    std::unique_ptr<ByteStream> stream(OpenStreamForUrl(text));
    Stack stack = Layers(stream.get());
    ASSERT_NE(stack.url, nullptr);
    EXPECT_FALSE(stack.url->Scheme().HasStream());
    uint8_t byte;
    EXPECT_EQ(stream->Read(&byte, 1), 0);
    EXPECT_EQ(stream->LastError(), kStreamEndOfData);
  }
}

}  // namespace
}  // namespace lumenhall
