// Keeps the recently read part of an inner stream in memory, in blocks, so
// that reading again and seeking nearby do not go back to the inner stream.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "lumenhall/host.h"
#include "streams/cache_block.h"
#include "streams/owned_stream.h"

namespace lumenhall {

// Up to kMaxBlocks blocks of kBlockSize bytes. New blocks enter at the head of
// a list; a hit moves a block one place toward the head; reaching the limit
// frees kEvictBlocks blocks from the tail. A Read that does not go on into the
// next block and whose block is not cached drops every block first. A Read
// that goes on at the block boundary where the last one ended, past the first
// block, takes its whole blocks straight from the inner stream into the
// caller's buffer and caches none of them: a stream read on and on is copied
// once, and what lies before it is read again from the inner stream.
//
// The size is learnt from the inner Seek (0, 2) when first needed, by the
// first Read or Seek, after positioning the inner stream at the block where
// reading goes (so that an HTTP stream asks once, from there). -1 with
// NotSupported leaves it unknown, and an unknown size is never taken for one:
// a Seek from the end fails with NotSupported, and a Seek elsewhere to a block
// not cached reads that block (through the inner stream positioned there) to
// learn whether the target lies within the data. -1 with any other code is a
// failure, not a size: the stream could not be opened, and every Read and Seek
// fails with that code from then on.
//
// Seek: an unknown origin, or a move of 0 from the current position, returns
// the position. Every other Seek moves to its target or fails with -1 and
// leaves the position: EndOfData for a target below 0 or past the end (a
// known size, or the data of an unknown one), the inner stream's code when it
// could not be positioned. A Read that returns 0 at the end of the data says
// EndOfData. A block whose inner Read failed makes the Reads that reach it fail
// with the inner stream's code, after the bytes before the failure.
// Not thread-safe: one thread at a time uses it.
class BlockCacheStream : public ByteStream {
 public:
  static constexpr int64_t kBlockSize = 32768;
  static constexpr uint32_t kMaxBlocks = 200;
  static constexpr uint32_t kEvictBlocks = 50;

  // inner may be null: reads fail with NotOpen.
  explicit BlockCacheStream(OwnedStream inner);
  BlockCacheStream(const BlockCacheStream&) = delete;
  BlockCacheStream& operator=(const BlockCacheStream&) = delete;
  ~BlockCacheStream();
  LUMENHALL_HOST_DESTRUCTOR(BlockCacheStream)

  int64_t Read(uint8_t* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int32_t origin) override;
  int32_t LastError() override { return inner_ != nullptr ? error_ : kStreamNotOpen; }

  // The offsets of the cached blocks from head to tail, for diagnostics.
  std::vector<int64_t> CachedBlocks() const;
  ByteStream* Inner() const { return inner_.get(); }

  static int64_t BlockStart(int64_t position) { return position - position % kBlockSize; }

 protected:
  // The size probe failed: every Read and Seek fails.
  bool OpenFailed() const { return probeError_ != kStreamNone; }
  // Learns the size once, the inner stream positioned at at (a block start)
  // first; false when the probe failed (now or before).
  bool LearnSize(int64_t at);
  // 0 not learnt yet, -1 unknown.
  int64_t Size() const { return size_; }
  bool ReadYet() const { return readYet_; }

  int32_t error_;
  int64_t position_ = 0;

 private:
  using BlockList = std::list<CacheBlock>;

  // The Seek to a known origin (not the query of the position), by the one rule
  // below; -1 with the position as it was when it cannot be served.
  int64_t MoveTo(int64_t offset, int32_t origin);
  // The block at offset (a block start); null when the inner stream could not
  // be positioned there.
  CacheBlock* GetBlock(int64_t offset);
  // Whether the inner stream stands at offset, positioned there if needed
  // (always true for a sequential stream).
  bool PositionInner(int64_t offset);
  static CacheBlock NewBlock(int64_t offset);
  // Enters block at the head, evicting first when the cache is full.
  CacheBlock* Insert(CacheBlock block);
  // The whole blocks of count from position_ (a block start) read straight
  // into buffer; moves position_ over them and returns their length. A block
  // that the inner stream cut short is cached with what came of it.
  int64_t ReadStraight(uint8_t* buffer, int64_t count);
  // Reads the block's bytes after the got it holds already from the inner
  // stream; its length (-1 when the first read failed), with block.error set
  // when a failure or an early end cut it short.
  int64_t Fill(CacheBlock& block, int64_t got);
  bool IsCached(int64_t offset) const { return index_.count(offset) != 0; }
  void Evict();
  void Empty();

  const OwnedStream inner_;
  BlockList blocks_;                              // from the head (most recently used) to the tail
  std::map<int64_t, BlockList::iterator> index_;  // by block offset
  int64_t lastReadEnd_ = 0;
  int64_t size_ = 0;  // 0 not learnt yet; -1 unknown
  bool sizeUnknown_ = false;
  bool readYet_ = false;  // a Read came
  int32_t probeError_ = kStreamNone;  // the code of a failed size probe
};

}  // namespace lumenhall
