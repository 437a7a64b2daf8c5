#include "streams/read_ahead_stream.h"

#include <gtest/gtest.h>

#include "streams/owned_stream.h"
#include "tests/streams/memory_stream.h"
#include "tests/support/test_http_server.h"

namespace lumenhall {
namespace {

// Larger than any content read through it here (at most 1000000 bytes), so the producer never has
// to wait for room in such a ring.
constexpr int32_t kRing = 5242880;

std::vector<uint8_t> Content(size_t n) {
  return TestHttpServer::PatternContent(n);
}

// The caller must make sure that at + n stays within content; only the n delivered bytes are
// bounded here.
bool SameAs(const std::vector<uint8_t>& content, const uint8_t* bytes, int64_t at, int64_t n) {
  return std::equal(bytes, bytes + n, content.begin() + at);
}

TEST(ReadAheadStreamTest, RingIsAtLeastOnePiece) {
  ReadAheadStream small(std::make_unique<MemoryStream>(Content(10)), 1000);
  EXPECT_EQ(small.Capacity(), 32768);
  ReadAheadStream large(std::make_unique<MemoryStream>(Content(10)), kRing);
  EXPECT_EQ(large.Capacity(), kRing);
}

TEST(ReadAheadStreamTest, DeliversTheInnerBytesInOrderAndThenACleanEnd) {
  const auto content = Content(3 * 1024 * 1024 + 123);
  // A small ring wraps many times; reads of odd sizes cross its end.
  ReadAheadStream stream(std::make_unique<MemoryStream>(content), 40000);
  // More than the ring of 40000 can hold at once, so a full Read has to span refills. The 3145851
  // bytes go round the ring about 78 times.
  std::vector<uint8_t> buffer(100003);
  int64_t at = 0;
  for (;;) {
    int64_t n = stream.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n == 0) break;
    ASSERT_GT(n, 0);
    ASSERT_TRUE(SameAs(content, buffer.data(), at, n)) << at;
    at += n;
  }
  EXPECT_EQ(at, static_cast<int64_t>(content.size()));
  EXPECT_EQ(stream.LastError(), kStreamNone);
  EXPECT_EQ(stream.Read(buffer.data(), 10), 0);
}

TEST(ReadAheadStreamTest, ReadsOfNothingReturnAtOnce) {
  auto* inner = new MemoryStream(Content(10));
  // With the gate closed an inner Read would block, so the two calls below can return only if they
  // do not wait for inner bytes.
  inner->CloseGate();
  ReadAheadStream stream(OwnedStream(inner), kRing);
  uint8_t byte;
  EXPECT_EQ(stream.Read(&byte, 0), 0);
  EXPECT_EQ(stream.Read(nullptr, 5), 0);
  inner->OpenGate();
}

TEST(ReadAheadStreamTest, InnerFailureComesAfterTheBufferedBytes) {
  const auto content = Content(100000);
  auto* inner = new MemoryStream(content);
  // The inner stream gives bytes up to 70000 and fails from there on. The ring has to hold that
  // error back: the first Read returns the 70000 good bytes, and only the second returns -1.
  inner->FailAt(70000);
  ReadAheadStream stream(OwnedStream(inner), kRing);
  std::vector<uint8_t> buffer(100000);
  EXPECT_EQ(stream.Read(buffer.data(), 100000), 70000);
  EXPECT_TRUE(SameAs(content, buffer.data(), 0, 70000));
  EXPECT_EQ(stream.Read(buffer.data(), 100000), -1);
  EXPECT_EQ(stream.LastError(), kStreamFailed);
}

TEST(ReadAheadStreamTest, SeekToWhereItStandsChangesNothing) {
  const auto content = Content(200000);
  auto* inner = new MemoryStream(content);
  ReadAheadStream stream(OwnedStream(inner), kRing);
  std::vector<uint8_t> buffer(1000);
  ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000);
  // Compared as a difference, so seeks made before this point do not matter.
  int seeks = inner->seeks();
  EXPECT_EQ(stream.Seek(0, kSeekFromCurrent), 1000);
  EXPECT_EQ(stream.Seek(1000, kSeekFromStart), 1000);
  EXPECT_EQ(inner->seeks(), seeks);
  ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000);
  EXPECT_TRUE(SameAs(content, buffer.data(), 1000, 1000));
}

TEST(ReadAheadStreamTest, SeekElsewhereStartsOverFromTheInnerPosition) {
  const auto content = Content(200000);
  auto* inner = new MemoryStream(content);
  ReadAheadStream stream(OwnedStream(inner), kRing);
  std::vector<uint8_t> buffer(1000);
  ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000);
  // Each case starts where the Read of the one before ended: 150000 + 1000 - 100000 gives 51000.
  // The third Read ends at 200000, so the last seek goes to where the stream already stands and
  // its Read returns 0.
  struct Case {
    int64_t offset;
    int32_t origin;
    int64_t position;
  } cases[] = {{150000, kSeekFromStart, 150000},
               {-100000, kSeekFromCurrent, 51000},
               {-1000, kSeekFromEnd, 199000},
               {0, kSeekFromEnd, 200000}};
  for (const Case& c : cases) {
    int seeks = inner->seeks();
    EXPECT_EQ(stream.Seek(c.offset, c.origin), c.position);
    EXPECT_EQ(inner->seeks(), seeks + 1);  // origin 2 always reaches the inner stream
    int64_t n = stream.Read(buffer.data(), 1000);
    ASSERT_EQ(n, std::min<int64_t>(1000, 200000 - c.position));
    EXPECT_TRUE(SameAs(content, buffer.data(), c.position, n));
  }
}

// A failed inner Seek moves nothing: the bytes read ahead are still the
// bytes that follow, as for a stream whose size cannot be asked.
TEST(ReadAheadStreamTest, FailedInnerSeekReportsItsErrorAndMovesNothing) {
  const auto content = Content(100000);
  for (bool hideSize : {false, true}) {
    SCOPED_TRACE(hideSize ? "size hidden" : "seeks fail");
    auto* inner = new MemoryStream(content);
    if (hideSize) {
      inner->HideSize();
    } else {
      inner->FailSeeks();
    }
    ReadAheadStream stream(OwnedStream(inner), kRing);
    std::vector<uint8_t> buffer(1000);
    ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000);
    EXPECT_EQ(stream.Seek(hideSize ? 0 : 10, hideSize ? kSeekFromEnd : kSeekFromStart), -1);
    EXPECT_EQ(stream.LastError(), hideSize ? kStreamNotSupported : kStreamFailed);
    // The ring must answer from its own position. The inner stream has read further ahead, and
    // after FailSeeks it refuses even this query.
    EXPECT_EQ(stream.Seek(0, kSeekFromCurrent), 1000);
    ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000);
    EXPECT_TRUE(SameAs(content, buffer.data(), 1000, 1000));
  }
}

// Reads what the two pieces that a Read reads itself hold but the last 1000
// bytes: the producer then reads on, and with a ring of one piece it reads
// again as soon as bytes are taken. Returns the position.
int64_t SetTheProducerGoing(ReadAheadStream& stream) {
  const int32_t ring = stream.Capacity();
  std::vector<uint8_t> buffer(ring);
  EXPECT_EQ(stream.Read(buffer.data(), ring), ring);         // the first piece, all of it
  EXPECT_EQ(stream.Read(buffer.data(), 1000), 1000);         // the second sets it going
  EXPECT_EQ(stream.Read(buffer.data(), ring - 2000), ring - 2000);
  // With a ring of 32768 the reads take 32768 + 1000 + 30768 = 64536 bytes, which is 2 * 32768 -
  // 1000. The 1000 bytes left let a caller read once more while the gate is closed. The content
  // must reach well past two rings, or the producer has nothing to go on with.
  return 2 * ring - 1000;
}

TEST(ReadAheadStreamTest, FirstPiecesAreReadWithoutTheProducer) {
  const auto content = Content(1000000);
  auto* inner = new MemoryStream(content);
  ReadAheadStream stream(OwnedStream(inner), kRing);
  std::vector<uint8_t> buffer(ReadAheadStream::kDirectPieceBytes);
  // One piece serves a seek and a short read: nothing more is read. Without a producer only
  // this thread's own Reads reach the inner stream, so what they read is all there is.
  ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000);
  EXPECT_FALSE(stream.ProducerStarted());
  EXPECT_EQ(inner->ReadStarts(), std::vector<int64_t>{0});
  // Reading past it reads on, ahead of the reader.
  ASSERT_EQ(stream.Read(buffer.data(), buffer.size()), static_cast<int64_t>(buffer.size()));
  EXPECT_TRUE(SameAs(content, buffer.data(), 1000, buffer.size()));
  EXPECT_TRUE(stream.ProducerStarted());
  EXPECT_TRUE(inner->WaitForReads(3, 10000));
}

TEST(ReadAheadStreamTest, SeekWithoutPauseAcknowledgementLeavesRingAndPositionAlone) {
  const auto content = Content(200000);
  auto* inner = new MemoryStream(content);
  ReadAheadStream stream(OwnedStream(inner), 1000, /*pauseAckMs=*/50);
  const int64_t at = SetTheProducerGoing(stream);
  std::vector<uint8_t> buffer(1000);
  // Closed before bytes are taken, so that the inner Read started by the freed room is held. The
  // next Read is served from the 1000 bytes that SetTheProducerGoing left.
  inner->CloseGate();
  ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000);
  inner->WaitAtGate();  // the producer stands inside an inner Read
  int seeks = inner->seeks();
  // The producer cannot acknowledge the pause within 50 ms, so the seek gives up before it touches
  // the inner stream. The ring then goes on from 65536 (at + 1000) as if nothing had been asked.
  EXPECT_EQ(stream.Seek(5000, kSeekFromStart), -1);
  EXPECT_EQ(stream.LastError(), kStreamFailed);
  EXPECT_EQ(inner->seeks(), seeks);
  inner->OpenGate();
  ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000);
  EXPECT_TRUE(SameAs(content, buffer.data(), at + 1000, 1000));
  EXPECT_EQ(stream.Seek(0, kSeekFromCurrent), at + 2000);
}

TEST(ReadAheadStreamTest, DestructionAbortsAnInnerReadThatBlocks) {
  auto* inner = new MemoryStream(Content(200000));
  auto stream = std::make_unique<ReadAheadStream>(OwnedStream(inner), 1000);
  SetTheProducerGoing(*stream);
  uint8_t byte;
  // Same order as above: close, take a byte to make room, then wait until the producer is held.
  // Otherwise the destructor might find no blocked Read to abort.
  inner->CloseGate();
  ASSERT_EQ(stream->Read(&byte, 1), 1);
  inner->WaitAtGate();
  stream.reset();  // returns: the abort opened the gate
}

TEST(ReadAheadStreamTest, ReadsAheadOnlyOnceAReadAsksFromWhereItStands) {
  const auto content = Content(200000);
  auto* inner = new MemoryStream(content);
  ReadAheadStream stream(OwnedStream(inner), kRing);
  // Opening and seeking read nothing ahead: a jump would throw it away.
  EXPECT_EQ(stream.Seek(0, kSeekFromEnd), 200000);
  EXPECT_EQ(stream.Seek(150000, kSeekFromStart), 150000);
  EXPECT_FALSE(stream.ProducerStarted());
  EXPECT_EQ(inner->reads(), 0);
  std::vector<uint8_t> buffer(1000);
  ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000);
  EXPECT_TRUE(SameAs(content, buffer.data(), 150000, 1000));
  EXPECT_EQ(inner->ReadStarts().front(), 150000);
}

TEST(ReadAheadStreamTest, WithoutInnerStreamEverythingIsNotOpen) {
  ReadAheadStream stream(nullptr, kRing);
  // The error is set from construction on, before any call has failed.
  EXPECT_EQ(stream.LastError(), kStreamNotOpen);
  uint8_t byte;
  EXPECT_EQ(stream.Read(&byte, 1), -1);
  EXPECT_EQ(stream.Seek(0, kSeekFromStart), -1);
  EXPECT_EQ(stream.LastError(), kStreamNotOpen);
}

}  // namespace
}  // namespace lumenhall
