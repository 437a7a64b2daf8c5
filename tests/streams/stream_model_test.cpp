// Scripted Read, Seek and Clone sequences through the whole stack that OpenStreamForUrl
// builds, against a loopback server serving one resource in each way a media server may,
// every result and every byte checked against the reference model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streams/block_cache_stream.h"
#include "streams/open_stream_for_url.h"
#include "streams/owned_stream.h"
#include "tests/streams/remote_resource.h"
#include "tests/streams/remote_stream_model.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

constexpr int64_t kBlock = BlockCacheStream::kBlockSize;
constexpr int64_t kSize = 1000000 + 123;  // not a whole number of blocks

StreamCall ReadOf(int64_t count, int stack = 0) {
  return {StreamCall::kRead, count, 0, stack};
}
StreamCall SeekTo(int64_t offset, int32_t origin = kSeekFromStart, int stack = 0) {
  return {StreamCall::kSeek, offset, origin, stack};
}

struct Sequence {
  const char* name;
  std::vector<StreamCall> calls;
};

// The sequences every resource is read with; n is its size.
std::vector<Sequence> Sequences(int64_t n) {
  std::vector<StreamCall> sequential;
  for (int64_t at = 0; at <= n + 65536; at += 65536) sequential.push_back(ReadOf(65536));
  // Seeks to blocks not cached, on and on, as a player that jumps and reads a little.
  std::vector<StreamCall> jumps = {
      ReadOf(100),
      SeekTo(n / 2),
      ReadOf(5000),
      SeekTo(100),
      ReadOf(kBlock),
      SeekTo(-5),
      ReadOf(10),
      SeekTo(-2000000, kSeekFromCurrent),
      SeekTo(n + 50),
      SeekTo(0, kSeekFromEnd),
      SeekTo(-128, kSeekFromEnd),
      ReadOf(1000),
      SeekTo(n - 128),
      ReadOf(1000),
      ReadOf(1000),
      SeekTo(n),
      ReadOf(10),
      SeekTo(3 * kBlock),
      ReadOf(70000),
      SeekTo(5, 7),
      ReadOf(10),
      SeekTo(n / 3),
      ReadOf(200000),
      SeekTo(10 * kBlock),
      ReadOf(kBlock + 1),
      SeekTo(kBlock, kSeekFromCurrent),
      ReadOf(3),
  };
  // A target past the end before any Read, and after one, read through or sought.
  std::vector<StreamCall> pastTheEnd = {
      SeekTo(n + 50), ReadOf(10),     SeekTo(n + 50), SeekTo(n - 1000), ReadOf(10),
      SeekTo(n + 50), SeekTo(n - 10), ReadOf(100),    ReadOf(100),      SeekTo(n),
  };
  // Short hops forward, read through by the skip-ahead cache.
  std::vector<StreamCall> hops = {ReadOf(1000)};
  for (int64_t hop : {100, 40000, 150000, 163840, 163841, 1, 90000}) {
    hops.push_back(SeekTo(hop, kSeekFromCurrent));
    hops.push_back(ReadOf(777));
  }
  // A second stack on the same item while the first reads on.
  std::vector<StreamCall> clone = {
      ReadOf(40000),
      {StreamCall::kClone, 0, 0, 0},
      SeekTo(n / 3, kSeekFromStart, 1),
      ReadOf(1000, 1),
      ReadOf(1000),
      SeekTo(0, kSeekFromEnd, 1),
      ReadOf(10, 1),
      SeekTo(100),
      ReadOf(300000),
      ReadOf(n, 1),
  };
  return {{"sequential", sequential},
          {"jumps", jumps},
          {"past the end", pastTheEnd},
          {"hops", hops},
          {"clone", clone}};
}

struct Row {
  const char* what;
  RemoteResource resource;
  int64_t listed = -1;
};

RemoteResource Resource(SizeHeads heads, int64_t size = kSize) {
  return RemoteResource::Served(size, heads);
}

std::vector<Row> Rows() {
  return {
      {"sized", Resource(SizeHeads::kSized)},
      {"range total only", Resource(SizeHeads::kRangeTotalOnly)},
      {"range open, with length", Resource(SizeHeads::kRangeOpenWithLength)},
      {"range open (bytes 0-*/*)", Resource(SizeHeads::kRangeOpen)},
      {"no size headers", Resource(SizeHeads::kNone)},
      {"chunked 206", Resource(SizeHeads::kChunked)},
      {"ranges ignored, sized",
       Resource(SizeHeads::kSized).With([](auto& r) { r.honoursRanges = false; })},
      {"ranges ignored, no size",
       Resource(SizeHeads::kRangeOpen).With([](auto& r) { r.honoursRanges = false; })},
      {"ranges ignored, chunked",
       Resource(SizeHeads::kChunked).With([](auto& r) { r.honoursRanges = false; })},
      {"cut at 100000, sized",
       Resource(SizeHeads::kRangeTotalOnly).With([](auto& r) { r.cutAt = 100000; })},
      {"cut at 500000, sized", Resource(SizeHeads::kSized).With([](auto& r) { r.cutAt = 500000; })},
      {"cut at 500000, range open",
       Resource(SizeHeads::kRangeOpen).With([](auto& r) { r.cutAt = 500000; })},
      {"cut at 300000, chunked",
       Resource(SizeHeads::kChunked).With([](auto& r) { r.cutAt = 300000; })},
      {"cut at 300000 that shows nowhere",
       Resource(SizeHeads::kNone).With([](auto& r) { r.cutAt = 300000; })},
      {"cut, ranges ignored", Resource(SizeHeads::kSized).With([](auto& r) {
         r.cutAt = 400000;
         r.honoursRanges = false;
       })},
      {"size changes between requests",
       Resource(SizeHeads::kSized).With([](auto& r) { r.shrinkPerRequest = 1000; })},
      {"206 from the wrong byte",
       Resource(SizeHeads::kSized).With([](auto& r) { r.wrongStart = 1; })},
      {"206 from the wrong byte, range open",
       Resource(SizeHeads::kRangeOpen).With([](auto& r) { r.wrongStart = 4096; })},
      {"redirected", Resource(SizeHeads::kSized).With([](auto& r) { r.redirects = true; })},
      {"redirected, no size",
       Resource(SizeHeads::kRangeOpen).With([](auto& r) { r.redirects = true; })},
      {"HEAD refused, bytes 0-999/*",
       Resource(SizeHeads::kRangeOpen, 1000).With([](auto& r) { r.refusesHead = true; })},
      {"HEAD refused, range open",
       Resource(SizeHeads::kRangeOpen).With([](auto& r) { r.refusesHead = true; })},
      {"ranges in pieces of 100000, sized",
       Resource(SizeHeads::kSized).With([](auto& r) { r.pieceLimit = 100000; })},
      {"ranges in pieces of 70000, range open",
       Resource(SizeHeads::kRangeOpen).With([](auto& r) { r.pieceLimit = 70000; })},
      {"gzip never asked for", Resource(SizeHeads::kSized).With([](auto& r) { r.encoded = true; })},
      {"listed size, sized", Resource(SizeHeads::kSized), kSize},
      {"listed size, no size headers", Resource(SizeHeads::kNone), kSize},
      {"listed size differs from the told one", Resource(SizeHeads::kSized), kSize + 1000},
      {"listed size above the content, range open", Resource(SizeHeads::kRangeOpen), kSize + 1000},
      {"listed size below the content, no size headers", Resource(SizeHeads::kNone), kSize - 1000},
      {"listed size below the content, range open", Resource(SizeHeads::kRangeOpen), kSize - 1000},
      {"empty, sized", Resource(SizeHeads::kSized, 0)},
      {"one block, range open", Resource(SizeHeads::kRangeOpen, kBlock)},
  };
}

TEST(StreamModelTest, EverySequenceAgreesWithTheModelForEveryKindOfServer) {
  for (const Row& row : Rows()) {
    for (const Sequence& sequence : Sequences(row.resource.size)) {
      SCOPED_TRACE(std::string(row.what) + ", " + sequence.name);
      EXPECT_EQ(RunAgainstModel(row.resource, row.listed, sequence.calls), "");
    }
  }
}

// Content that no one gives a size for is read up to the limit; a body that runs on past it
// fails, so that an endless answer cannot fill the disk. Content that ends at the limit is
// whole.
TEST(StreamModelTest, ContentOfNoSizeEndsInAFailurePastTheLimit) {
  ContentSettings settings;
  settings.unsizedLimit = 200000;
  struct Case {
    int64_t size;
    int64_t end;  // the last Read's result
    int32_t error;
  } cases[] = {{600000, -1, kStreamFailed}, {200000, 0, kStreamEndOfData}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    RemoteResourceServer server(Resource(SizeHeads::kNone, c.size));
    OwnedStream stream(OpenStreamForUrl(WideFromNarrow(kCodePageUtf8, server.Url().c_str()).Text(),
                                        LocalFiles::kRefused, settings));
    std::vector<uint8_t> buffer(65536);
    int64_t total = 0;
    int64_t n;
    while ((n = stream->Read(buffer.data(), 65536)) > 0) total += n;
    EXPECT_EQ(n, c.end);
    EXPECT_EQ(stream->LastError(), c.error);
    if (c.end == 0) {
      EXPECT_EQ(total, c.size);
    } else {
      EXPECT_LT(total, settings.unsizedLimit);
    }
  }
}

}  // namespace
}  // namespace lumenhall
