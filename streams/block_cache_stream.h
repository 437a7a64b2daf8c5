// Keeps the recently read part of an inner stream in memory, in blocks, so
// that reading again and seeking nearby do not go back to the inner stream.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "lumenhall/host.h"
#include "streams/cache_block.h"

namespace lumenhall {

// Up to kMaxBlocks blocks of kBlockSize bytes. New blocks enter at the head of
// a list; a hit moves a block one place toward the head; reaching the limit
// frees kEvictBlocks blocks from the tail. A Read that does not go on into the
// next block and whose block is not cached drops every block first.
//
// The size is learnt from the inner Seek (0, 2) when first needed; -1 with
// NotSupported makes the stream sequential: the inner stream is never
// positioned again and seeks succeed only into cached blocks.
// Not thread-safe: one thread at a time uses it.
class BlockCacheStream : public ByteStream {
 public:
  static constexpr int64_t kBlockSize = 32768;
  static constexpr uint32_t kMaxBlocks = 200;
  static constexpr uint32_t kEvictBlocks = 50;

  // Takes ownership of inner (may be null: reads fail with NotOpen).
  explicit BlockCacheStream(ByteStream* inner);
  BlockCacheStream(const BlockCacheStream&) = delete;
  BlockCacheStream& operator=(const BlockCacheStream&) = delete;
  ~BlockCacheStream();
  LUMENHALL_HOST_DESTRUCTOR(BlockCacheStream)

  int64_t Read(uint8_t* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int32_t origin) override;
  int32_t LastError() override { return inner_ != nullptr ? error_ : kStreamNotOpen; }

  // The offsets of the cached blocks from head to tail, for diagnostics.
  std::vector<int64_t> CachedBlocks() const;
  ByteStream* Inner() const { return inner_; }

  static int64_t BlockStart(int64_t position) { return position - position % kBlockSize; }

 protected:
  int32_t error_;
  int64_t position_ = 0;

 private:
  // The block at offset (a block start) and its data length; null with -1
  // when the inner stream could not be positioned there.
  CacheBlock* GetBlock(int64_t offset);
  void LearnSize(bool rewind);
  void Evict();
  void Empty();
  void PutAtHead(CacheBlock* block);
  void MoveTowardHead(CacheBlock* block);

  ByteStream* const inner_;  // owned
  std::map<int64_t, CacheBlock*> blocks_;
  uint32_t blockCount_ = 0;
  int64_t lastReadEnd_ = 0;
  int64_t size_ = 0;  // 0 not learnt yet; -1 unknown
  bool sizeUnknown_ = false;
  CacheBlock* tail_ = nullptr;
  CacheBlock* head_ = nullptr;
};

}  // namespace lumenhall
