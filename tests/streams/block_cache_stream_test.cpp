#include "streams/block_cache_stream.h"

#include <gtest/gtest.h>

#include "streams/owned_stream.h"
#include "streams/skip_ahead_cache_stream.h"
#include "tests/streams/memory_stream.h"
#include "tests/support/test_http_server.h"

namespace lumenhall {
namespace {

constexpr int64_t kBlock = BlockCacheStream::kBlockSize;
using Offsets = std::vector<int64_t>;

class BlockCacheTest : public ::testing::Test {
 protected:
  // A cache of kind T over size bytes; inner_ stays readable for counting.
  template <typename T = SkipAheadCacheStream>
  std::unique_ptr<T> Make(size_t size, bool pattern = true) {
    // Patterned content lets a comparison catch bytes from the wrong place; zeros do where only
    // the size matters, as in the 100000000-byte threshold case.
    content_ = pattern ? TestHttpServer::PatternContent(size) : std::vector<uint8_t>(size);
    // The cache takes ownership through OwnedStream, so inner_ may be used only while the returned
    // cache is alive.
    inner_ = new MemoryStream(content_);
    return std::make_unique<T>(OwnedStream(inner_));
  }

  // Does not seek: the caller must already have the stream at the offset given, which serves only
  // to pick the expected bytes. Those come from content_, so a test that builds its own stream has
  // to set content_ first. A failed ASSERT leaves this helper, not the test.
  void ExpectRead(ByteStream& stream, int64_t count, int64_t at) {
    std::vector<uint8_t> buffer(static_cast<size_t>(count));
    ASSERT_EQ(stream.Read(buffer.data(), count), count) << "at " << at;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), content_.begin() + at)) << "at " << at;
  }

  std::vector<uint8_t> content_;
  MemoryStream* inner_ = nullptr;
};

TEST_F(BlockCacheTest, ReadingABlockAgainUsesTheCachedCopy) {
  auto cache = Make(10 * kBlock);
  ExpectRead(*cache, 100, 0);
  int reads = inner_->reads();
  EXPECT_EQ(cache->Seek(0, kSeekFromStart), 0);
  ExpectRead(*cache, 1000, 0);
  // The first Read asked for 100 bytes, yet 1000 now come without an inner read, so the cache must
  // have loaded beyond what was asked.
  EXPECT_EQ(inner_->reads(), reads);
  EXPECT_EQ(cache->CachedBlocks(), Offsets{0});
}

TEST_F(BlockCacheTest, ReadsSpanBlocksAndStopAtTheEnd) {
  auto cache = Make(3 * kBlock + 100);
  ExpectRead(*cache, kBlock + 10, 0);
  // The two reads add up to the whole content: kBlock + 10 and 2 * kBlock + 90 make 3 * kBlock +
  // 100. The next Read therefore starts exactly at the end.
  ExpectRead(*cache, 2 * kBlock + 90, kBlock + 10);
  uint8_t byte;
  EXPECT_EQ(cache->Read(&byte, 1), 0);
  EXPECT_EQ(cache->LastError(), kStreamEndOfData);
  // The last block holds just 100 bytes and is still listed by its start. The parentheses keep the
  // macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(cache->CachedBlocks(), (Offsets{3 * kBlock, 2 * kBlock, kBlock, 0}));
}

TEST_F(BlockCacheTest, FullCacheEvictsAQuarterFromTheTail) {
  auto cache = Make(300 * kBlock);
  // Reads that go on block after block, the last ending inside block 199.
  ExpectRead(*cache, 200 * kBlock - 1, 0);
  ASSERT_EQ(cache->CachedBlocks().size(), 200u);
  // One byte comes from block 199, which is cached, and one from block 200, which finds 200 blocks
  // in place. Dropping 50 and adding one leaves 151.
  ExpectRead(*cache, 2, 200 * kBlock - 1);
  auto blocks = cache->CachedBlocks();
  ASSERT_EQ(blocks.size(), 151u);
  EXPECT_EQ(blocks.front(), 200 * kBlock);
  EXPECT_EQ(blocks.back(), 50 * kBlock);  // blocks 0 to 49 are gone
}

TEST_F(BlockCacheTest, HitMovesABlockOnePlaceTowardTheHead) {
  auto cache = Make(10 * kBlock);
  ExpectRead(*cache, 4 * kBlock, 0);
  ASSERT_EQ(cache->CachedBlocks(), (Offsets{3 * kBlock, 2 * kBlock, kBlock, 0}));
  cache->Seek(3 * kBlock, kSeekFromStart);
  ExpectRead(*cache, 1, 3 * kBlock);  // the head stays
  EXPECT_EQ(cache->CachedBlocks(), (Offsets{3 * kBlock, 2 * kBlock, kBlock, 0}));
  cache->Seek(kBlock, kSeekFromStart);
  // A hit swaps the block with its neighbour instead of moving it to the front: kBlock goes from
  // index 2 to 1, and 2 * kBlock takes its place.
  ExpectRead(*cache, 1, kBlock);  // third from the head becomes second
  EXPECT_EQ(cache->CachedBlocks(), (Offsets{3 * kBlock, kBlock, 2 * kBlock, 0}));
}

TEST_F(BlockCacheTest, ReadAtAnUncachedBlockDropsTheCacheUnlessItGoesOnIntoTheNextBlock) {
  struct Case {
    const char* what;
    int64_t firstRead;
    int64_t seekTo;
    Offsets blocks;
  } cases[] = {
      {"next block after a Read inside block 0", 100, kBlock + 5, {kBlock, 0}},
      {"two blocks on", 100, 2 * kBlock + 5, {2 * kBlock}},
      // The Read that ended at the boundary ended in block 1, not block 0.
      {"at the boundary where the last Read ended", kBlock, kBlock, {kBlock}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Uses the base cache because the skip-ahead kind reads on over short forward seeks and could
    // fill the blocks in between.
    auto cache = Make<BlockCacheStream>(10 * kBlock);
    ExpectRead(*cache, c.firstRead, 0);
    EXPECT_EQ(cache->Seek(c.seekTo, kSeekFromStart), c.seekTo);
    ExpectRead(*cache, 10, c.seekTo);
    EXPECT_EQ(cache->CachedBlocks(), c.blocks);
  }
}

TEST_F(BlockCacheTest, SkipThresholdIsATenthOfTheSizeWithinBounds) {
  struct Case {
    size_t size;
    int64_t threshold;
  } cases[] = {{10000000, 1000000}, {1000000, 163840}, {100000000, 3276800}, {0, 163840}};
  // A tenth of 10000000 is used as it is; a tenth of 1000000 is 100000 and is raised to 163840; a
  // tenth of 100000000 is lowered to 3276800.
  for (const Case& c : cases) {
    EXPECT_EQ(Make(c.size, false)->SkipThreshold(), c.threshold) << c.size;
  }
  content_ = TestHttpServer::PatternContent(100);
  auto* hidden = new MemoryStream(content_);
  hidden->HideSize();
  // A size that cannot be learned gives the lower bound, the same as an empty stream.
  EXPECT_EQ(SkipAheadCacheStream(OwnedStream(hidden)).SkipThreshold(), 163840);
}

TEST_F(BlockCacheTest, ShortForwardSeekReadsThroughAndLongOneSeeksTheInnerStream) {
  auto cache = Make(10000000);
  ExpectRead(*cache, 100, 0);
  int seeks = inner_->seeks();
  // The threshold for this size is 1000000, so a hop of 500000 is read through, while the later
  // one of 2000000 goes past it and positions the inner stream.
  EXPECT_EQ(cache->Seek(500000, kSeekFromCurrent), 500100);
  EXPECT_EQ(cache->LastError(), kStreamNone);
  EXPECT_EQ(inner_->seeks(), seeks);  // read on without positioning the inner stream
  ExpectRead(*cache, 100, 500100);
  EXPECT_EQ(cache->Seek(2000000, kSeekFromCurrent), 2500200);
  ExpectRead(*cache, 100, 2500200);
  auto starts = inner_->ReadStarts();
  // The inner read starts at the beginning of the block that holds 2500200, not at that offset
  // itself.
  EXPECT_EQ(starts.back(), BlockCacheStream::BlockStart(2500200));
  EXPECT_GT(inner_->seeks(), seeks);
}

// One rule: a Seek goes to its target or fails and moves nothing.
TEST_F(BlockCacheTest, SeeksOutsideTheDataFailAndMoveNothing) {
  auto cache = Make(10 * kBlock);
  ExpectRead(*cache, 100, 0);
  struct Step {
    int64_t offset;
    int32_t origin;
    int64_t result;
    int32_t error;
  } steps[] = {{-10, kSeekFromStart, -1, kStreamEndOfData},
               {-101, kSeekFromCurrent, -1, kStreamEndOfData},
               {20 * kBlock, kSeekFromStart, -1, kStreamEndOfData},
               {1, kSeekFromEnd, -1, kStreamEndOfData},
               {INT64_MAX, kSeekFromCurrent, -1, kStreamEndOfData},
               {-kBlock, kSeekFromEnd, 9 * kBlock, kStreamNone},
               {7, 9, 9 * kBlock, kStreamNone},  // an unknown origin keeps the position
               {0, kSeekFromEnd, 10 * kBlock, kStreamNone}};
  int64_t position = 100;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.offset) + " from " + std::to_string(s.origin));
    EXPECT_EQ(cache->Seek(s.offset, s.origin), s.result);
    EXPECT_EQ(cache->LastError(), s.error);
    if (s.result >= 0) position = s.result;
    EXPECT_EQ(cache->Seek(0, kSeekFromCurrent), position);
  }
  uint8_t byte;
  EXPECT_EQ(cache->Read(&byte, 1), 0);
  EXPECT_EQ(cache->LastError(), kStreamEndOfData);
}

// An unknown size is never taken for one. Where the inner stream can be
// positioned, a seek to a block not cached reads that block to learn whether
// the target lies within the data; where it cannot, only cached blocks serve.
TEST_F(BlockCacheTest, UnknownSizeIsNeverTakenForASize) {
  for (bool positionable : {true, false}) {
    SCOPED_TRACE(positionable ? "positionable" : "sequential only");
    content_ = TestHttpServer::PatternContent(20 * kBlock + 10);
    inner_ = new MemoryStream(content_);
    inner_->HideSize(positionable);
    SkipAheadCacheStream cache{OwnedStream(inner_)};
    ExpectRead(cache, 100, 0);
    EXPECT_EQ(cache.Seek(0, kSeekFromEnd), -1);
    EXPECT_EQ(cache.LastError(), kStreamNotSupported);
    EXPECT_EQ(cache.Seek(-5, kSeekFromStart), -1);
    EXPECT_EQ(cache.LastError(), kStreamEndOfData);
    // Into a cached block, always.
    EXPECT_EQ(cache.Seek(50, kSeekFromStart), 50);
    EXPECT_EQ(cache.LastError(), kStreamNone);
    ExpectRead(cache, 100, 50);
    // Far away, into a block not cached.
    const int64_t far = 10 * kBlock + 7;
    if (positionable) {
      EXPECT_EQ(cache.Seek(far, kSeekFromStart), far);
      ExpectRead(cache, 100, far);
      EXPECT_EQ(cache.Seek(20 * kBlock + 10, kSeekFromStart), 20 * kBlock + 10);  // the end
      EXPECT_EQ(cache.Seek(20 * kBlock + 11, kSeekFromStart), -1);
      EXPECT_EQ(cache.LastError(), kStreamEndOfData);
      EXPECT_EQ(cache.Seek(30 * kBlock, kSeekFromStart), -1);
      EXPECT_EQ(cache.LastError(), kStreamEndOfData);
      EXPECT_EQ(cache.Seek(0, kSeekFromCurrent), 20 * kBlock + 10);
    } else {
      EXPECT_EQ(cache.Seek(far, kSeekFromStart), -1);
      EXPECT_EQ(cache.LastError(), kStreamNotSupported);
      EXPECT_EQ(cache.Seek(0, kSeekFromCurrent), 150);
      ExpectRead(cache, 100, 150);
    }
  }
}

TEST_F(BlockCacheTest, InnerStreamThatCannotBePositionedGivesNoBlock) {
  auto cache = Make<BlockCacheStream>(10 * kBlock);
  ExpectRead(*cache, 100, 0);
  // Seeks fail only from here on, after block 0 was loaded; block 5 does not follow it, so the
  // inner stream has to be positioned.
  inner_->FailSeeks();
  cache->Seek(5 * kBlock, kSeekFromStart);
  uint8_t byte;
  int reads = inner_->reads();
  EXPECT_EQ(cache->Read(&byte, 1), -1);
  EXPECT_EQ(cache->LastError(), kStreamFailed);
  EXPECT_EQ(inner_->reads(), reads);  // nothing read from the wrong place
  EXPECT_TRUE(cache->CachedBlocks().empty());
}

// A stream whose size could not be asked is a failed stream, not an empty one.
TEST_F(BlockCacheTest, FailedSizeProbeIsAFailureNotASize) {
  content_ = TestHttpServer::PatternContent(10 * kBlock);
  inner_ = new MemoryStream(content_);
  inner_->FailSeeks();
  SkipAheadCacheStream cache{OwnedStream(inner_)};
  EXPECT_EQ(inner_->seeks(), 0);  // nothing asked before the first Read or Seek
  uint8_t byte;
  // The second round shows that the failure is remembered: the results are the same, while the
  // inner stream sees one seek in total.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cache.Read(&byte, 1), -1);
    EXPECT_EQ(cache.LastError(), kStreamFailed);
    EXPECT_EQ(cache.Seek(0, kSeekFromEnd), -1);
    EXPECT_EQ(cache.LastError(), kStreamFailed);
    EXPECT_EQ(cache.Seek(5, kSeekFromStart), -1);
    EXPECT_EQ(cache.LastError(), kStreamFailed);
  }
  EXPECT_EQ(inner_->seeks(), 1);  // asked once: a dead server is not waited for again
  EXPECT_EQ(inner_->reads(), 0);
}

// A failed inner Read is reported with its own code, after the bytes before
// it, also when the block it cut short is read again.
TEST_F(BlockCacheTest, FailedInnerReadIsAFailureAfterTheBytesBeforeIt) {
  auto cache = Make(10 * kBlock);
  inner_->FailAt(kBlock + 10);
  // Ends exactly at the failure point, so this Read succeeds in full and the error is left for the
  // next one.
  ExpectRead(*cache, kBlock + 10, 0);
  uint8_t byte;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cache->Read(&byte, 1), -1);
    EXPECT_EQ(cache->LastError(), kStreamFailed);
    EXPECT_EQ(cache->Seek(kBlock + 10, kSeekFromStart), kBlock + 10);
  }
  // Whole reads that reach the failure deliver what lies before it.
  EXPECT_EQ(cache->Seek(kBlock, kSeekFromStart), kBlock);
  std::vector<uint8_t> buffer(kBlock);
  // A full block is asked for, but only the 10 bytes before the failure at kBlock + 10 can be
  // delivered.
  EXPECT_EQ(cache->Read(buffer.data(), kBlock), 10);
}

TEST_F(BlockCacheTest, WithoutInnerStreamReadsFail) {
  SkipAheadCacheStream cache(nullptr);
  EXPECT_EQ(cache.LastError(), kStreamNotOpen);
  uint8_t byte;
  EXPECT_EQ(cache.Read(&byte, 1), -1);
  EXPECT_EQ(cache.LastError(), kStreamNotOpen);
  BlockCacheStream base(nullptr);
  // With nothing to move over, the position stays at 0 rather than going to 10.
  EXPECT_EQ(base.Seek(10, kSeekFromStart), 0);
}

}  // namespace
}  // namespace lumenhall
