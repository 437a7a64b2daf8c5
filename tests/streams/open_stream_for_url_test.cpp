/*
 * Checks how a URL text is classified and which streams OpenStreamForUrl builds from it. A local
 * text gives a FileStream where local files are allowed; the other texts are judged by the layers
 * they produce or by how their reads fail. An open that finds nothing still returns a stream
 * object, so the tests learn of the failure from Read, Seek and LastError, not from a null
 * pointer. Tests that need content start a TestHttpServer before the stream, so the server
 * outlives it.
 */
#include "streams/open_stream_for_url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "streams/classify_url.h"
#include "streams/file_stream.h"
#include "streams/http_stream.h"
#include "streams/owned_stream.h"
#include "streams/read_ahead_stream.h"
#include "streams/scheme_stream.h"
#include "streams/skip_ahead_cache_stream.h"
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
    // The null row has no text to convert, so the message names it by hand.
    EXPECT_EQ(ClassifyUrl(c.url), c.kind)
        << (c.url ? NarrowFromWide(kCodePageUtf8, c.url).Text() : "null");
  }
}

TEST(OpenStreamForUrlTest, LocalTextsGiveAFileStream) {
  // The cast gives the null the same type as the literals; a bare nullptr would leave the braced
  // list without one element type.
  for (const char16_t* text : {u"C:\\Music\\a.mp3", u"music/a.mp3", u"", u"file:///tmp/a.mp3",
                               u"FILE://x", static_cast<const char16_t*>(nullptr)}) {
    OwnedStream stream(OpenStreamForUrl(text, LocalFiles::kAllowed));
    auto* file = dynamic_cast<FileStream*>(stream.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->LastError(), kStreamFailed);  // none of them can be opened here
  }
}

// Where the host did not ask for local files, a text that names one is not
// read, whatever it looks like: the file below exists and stays unread.
TEST(OpenStreamForUrlTest, LocalTextsAreRefusedWhereLocalFilesAreNotAllowed) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("lumenhall-local-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  // The temporary ofstream closes at the end of this statement, so the bytes are on file before
  // any stream is opened.
  std::ofstream(path, std::ios::binary) << "secret";
  // Were the file missing, the refusals below would prove nothing.
  ASSERT_TRUE(std::filesystem::exists(path));
  const std::string name = path.string();
  for (const std::string& text :
       {name, "file://" + name, "x://" + name, "ftp://127.0.0.1" + name, "https://" + name}) {
    SCOPED_TRACE(text);
    OwnedStream stream(
        OpenStreamForUrl(WideFromNarrow(kCodePageUtf8, text.c_str()).Text(), LocalFiles::kRefused));
    EXPECT_EQ(dynamic_cast<FileStream*>(stream.get()), nullptr);
    // Zeroed first, so a zero in buffer[0] shows that not even the "s" of the content arrived.
    uint8_t buffer[16] = {};
    EXPECT_EQ(stream->Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(stream->LastError(), kStreamNotOpen);
    EXPECT_EQ(buffer[0], 0);
  }
  // The loop uses only EXPECT, so a mismatch there still gets here and the file is removed.
  std::filesystem::remove(path);
}

// The layers from the top: cache, ring, the scheme's stream; and what the scheme chose.
struct Stack {
  SkipAheadCacheStream* cache = nullptr;
  ReadAheadStream* ring = nullptr;
  SchemeStream* url = nullptr;
};

// Each cast runs only when the layer above matched, so a url that is not null proves all three
// layers. The pointers borrow from top and are good only while it lives.
Stack Layers(ByteStream* top) {
  Stack stack;
  stack.cache = dynamic_cast<SkipAheadCacheStream*>(top);
  if (stack.cache != nullptr) stack.ring = dynamic_cast<ReadAheadStream*>(stack.cache->Inner());
  if (stack.ring != nullptr) stack.url = dynamic_cast<SchemeStream*>(stack.ring->Inner());
  return stack;
}

TEST(OpenStreamForUrlTest, HttpUrlGivesTheWholeStackWithHttpAtTheBottom) {
  auto content = TestHttpServer::PatternContent(70000);
  TestHttpServer server(content);
  std::string url = server.Url(HttpScript::kRanges);
  // Upper case carries the any-case rule past ClassifyUrl, through to the request itself.
  url.replace(0, 4, "HTTP");
  OwnedStream stream(
      OpenStreamForUrl(WideFromNarrow(kCodePageUtf8, url.c_str()).Text(), LocalFiles::kRefused));
  Stack stack = Layers(stream.get());
  ASSERT_NE(stack.url, nullptr);
  EXPECT_EQ(stack.ring->Capacity(), 5242880);
  EXPECT_NE(dynamic_cast<HttpStream*>(stack.url->Selected()), nullptr);
  std::vector<uint8_t> bytes(content.size());
  ASSERT_EQ(stream->Read(bytes.data(), 70000), 70000);
  EXPECT_EQ(bytes, content);
}

// A server that leaves the size open ("bytes 0-99/*") or never tells it
// serves an item that is read on to its end, never an empty one.
TEST(OpenStreamForUrlTest, ItemWhoseSizeIsNotToldIsReadToItsEnd) {
  auto content = TestHttpServer::PatternContent(300000);
  TestHttpServer server(content);
  for (HttpScript script : {HttpScript::kRangeStarOnly, HttpScript::kNoLength}) {
    SCOPED_TRACE(TestHttpServer::PathOf(script));
    OwnedStream stream(OpenStreamForUrl(
        WideFromNarrow(kCodePageUtf8, server.Url(script).c_str()).Text(), LocalFiles::kRefused));
    std::vector<uint8_t> bytes(content.size() + 1);
    int64_t total = 0;
    for (int64_t n; (n = stream->Read(bytes.data() + total, 65536)) > 0;) {
      total += n;
      ASSERT_LE(total, static_cast<int64_t>(content.size()));
    }
    // The loop stops on 0 and on -1 alike; this code tells a proper end from a failure.
    EXPECT_EQ(stream->LastError(), kStreamEndOfData);
    // Cut to the count received, so that missing bytes fail the comparison by size.
    bytes.resize(static_cast<size_t>(total));
    EXPECT_EQ(bytes, content);
  }
}

// Nothing to read is a failure, not an empty item.
TEST(OpenStreamForUrlTest, UrlsWithNothingToReadGiveAStackWhoseReadsFail) {
  // Allowing local files must not change the outcome for a text that names a remote scheme.
  for (LocalFiles local : {LocalFiles::kRefused, LocalFiles::kAllowed}) {
    for (const char16_t* text :
         {u"rtsp://127.0.0.1/live", u"mms://127.0.0.1/x", u"http://", u"https://127.0.0.1/a"}) {
      OwnedStream stream(OpenStreamForUrl(text, local));
      Stack stack = Layers(stream.get());
      ASSERT_NE(stack.url, nullptr);
      EXPECT_FALSE(stack.url->HasStream());
      uint8_t byte;
      EXPECT_EQ(stream->Read(&byte, 1), -1);
      EXPECT_EQ(stream->LastError(), kStreamNotOpen);
      // Asking for the end must fail too: a 0 here would pass for the size of an empty item.
      EXPECT_EQ(stream->Seek(0, kSeekFromEnd), -1);
      EXPECT_EQ(stream->LastError(), kStreamNotOpen);
    }
  }
}

}  // namespace
}  // namespace lumenhall
