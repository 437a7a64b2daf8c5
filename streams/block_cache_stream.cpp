#include "streams/block_cache_stream.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace lumenhall {
namespace {

// The target of a Seek from origin (0, 1 or 2); false when it does not fit in 64 bits.
bool TargetOf(int64_t position, int64_t size, int64_t offset, int32_t origin, int64_t* target) {
  switch (origin) {
    case kSeekFromStart:
      *target = offset;
      return true;
    case kSeekFromCurrent:
      return !__builtin_add_overflow(position, offset, target);
    default:
      return !__builtin_add_overflow(size, offset, target);
  }
}

// A failed inner operation's code as this stream reports it: never None.
int32_t FailureCode(int32_t code) {
  return code != kStreamNone ? code : kStreamFailed;
}

}  // namespace

BlockCacheStream::BlockCacheStream(OwnedStream inner)
    : error_(inner != nullptr ? inner->LastError() : kStreamNotOpen), inner_(std::move(inner)) {}

BlockCacheStream::~BlockCacheStream() = default;

std::vector<int64_t> BlockCacheStream::CachedBlocks() const {
  std::vector<int64_t> offsets;
  for (const CacheBlock& block : blocks_) offsets.push_back(block.offset);
  return offsets;
}

bool BlockCacheStream::LearnSize(int64_t at) {
  if (probeError_ != kStreamNone) return false;
  if (size_ != 0 || inner_ == nullptr) return true;
  // Asked where reading goes first: an HTTP stream learns the size from the
  // answer to its request from there, which the read then goes on with.
  if (at > 0) inner_->Seek(at, kSeekFromStart);
  const int64_t size = inner_->Seek(0, kSeekFromEnd);
  if (size < 0) {
    const int32_t code = inner_->LastError();
    if (code != kStreamNotSupported) {
      // Nothing answered the question: not a size, and asking again would
      // only wait out the same failure once more.
      probeError_ = FailureCode(code);
      return false;
    }
    size_ = -1;
    sizeUnknown_ = true;
    return true;
  }
  size_ = size;  // the inner position is set again by the next block read
  return true;
}

void BlockCacheStream::Evict() {
  for (uint32_t i = 0; i < kEvictBlocks && !blocks_.empty(); ++i) {
    index_.erase(blocks_.back().offset);
    blocks_.pop_back();
  }
}

void BlockCacheStream::Empty() {
  index_.clear();
  blocks_.clear();
}

CacheBlock* BlockCacheStream::GetBlock(int64_t offset) {
  auto found = index_.find(offset);
  if (found != index_.end()) {
    // One place toward the head: it changes places with its neighbour there.
    BlockList::iterator block = found->second;
    if (block != blocks_.begin()) blocks_.splice(std::prev(block), blocks_, block);
    return &*block;
  }
  if (!PositionInner(offset)) return nullptr;  // bytes read now would not be the bytes at offset
  CacheBlock block = NewBlock(offset);
  block.length = Fill(block, 0);
  return Insert(std::move(block));
}

bool BlockCacheStream::PositionInner(int64_t offset) {
  return inner_->Seek(0, kSeekFromCurrent) == offset ||
         inner_->Seek(offset, kSeekFromStart) == offset;
}

CacheBlock BlockCacheStream::NewBlock(int64_t offset) {
  CacheBlock block;
  block.data.reset(new uint8_t[kBlockSize]);  // no zeroing: length tells what is filled
  block.offset = offset;
  return block;
}

CacheBlock* BlockCacheStream::Insert(CacheBlock block) {
  if (blocks_.size() >= kMaxBlocks) Evict();
  const int64_t offset = block.offset;
  blocks_.push_front(std::move(block));
  index_[offset] = blocks_.begin();
  return &blocks_.front();
}

int64_t BlockCacheStream::ReadStraight(uint8_t* buffer, int64_t count) {
  int64_t wanted = count - count % kBlockSize;
  if (size_ > 0) wanted = std::min(wanted, BlockStart(size_ - position_));
  if (wanted <= 0 || !PositionInner(position_)) return 0;
  const int64_t got = inner_->Read(buffer, wanted);
  const int64_t whole = got > 0 ? BlockStart(got) : 0;
  position_ += whole;
  lastReadEnd_ = position_;
  if (got == wanted) return got;
  // Short: the end of the data or a failure. The block it cut short is cached
  // with what came of it and read on as any block, so that the caller's loop
  // tells the end from a failure as it does for every block.
  CacheBlock block = NewBlock(position_);
  if (got < 0) {
    block.error = FailureCode(inner_->LastError());
    block.length = -1;
  } else {
    std::memcpy(block.data.get(), buffer + whole, static_cast<size_t>(got - whole));
    block.length = Fill(block, got - whole);
  }
  Insert(std::move(block));
  return whole;
}

int64_t BlockCacheStream::Fill(CacheBlock& block, int64_t got) {
  // The inner stream delivers less than asked only at its end or at a
  // failure; reading on tells which, so that a failure is never taken for the
  // end of the data.
  for (;;) {
    const int64_t n = inner_->Read(block.data.get() + got, kBlockSize - got);
    if (n < 0) {
      block.error = FailureCode(inner_->LastError());
      return got > 0 ? got : -1;
    }
    got += n;
    if (got == kBlockSize || (size_ > 0 && block.offset + got >= size_)) return got;
    if (n == 0) break;
  }
  // The data ended before the size the inner stream told.
  if (size_ > 0) block.error = kStreamFailed;
  return got;
}

int64_t BlockCacheStream::Read(uint8_t* buffer, int64_t count) {
  if (inner_ == nullptr) {
    error_ = kStreamNotOpen;
    return -1;
  }
  if (BlockStart(position_) - BlockStart(lastReadEnd_) != kBlockSize &&
      !IsCached(BlockStart(position_))) {
    Empty();
  }
  error_ = kStreamNone;
  readYet_ = true;
  if (!LearnSize(BlockStart(position_))) {
    error_ = probeError_;
    return -1;
  }
  if (position_ == size_) {
    error_ = kStreamEndOfData;
    return 0;
  }
  if (count <= 0) return 0;
  int64_t total = 0;
  // A Read that goes on where the last one ended, at a block boundary past
  // the first block, takes its whole blocks straight into the caller's buffer
  // (uncached): streaming costs no copy here.
  if (count >= kBlockSize && position_ > 0 && position_ == lastReadEnd_ &&
      position_ % kBlockSize == 0 && !IsCached(position_)) {
    total = ReadStraight(buffer, count);
    if (total == count || position_ == size_) return total;
  }
  for (;;) {
    const int64_t start = BlockStart(position_);
    CacheBlock* block = GetBlock(start);
    if (block == nullptr) {
      if (total > 0) return total;
      // The inner stream cannot stand there: past the end of content of unknown size, or a
      // failure.
      const int32_t code = inner_->LastError();
      error_ = FailureCode(code);
      return code == kStreamEndOfData ? 0 : -1;
    }
    const int64_t k = std::min(block->length - (position_ - start), count - total);
    if (k > 0) {
      std::memcpy(buffer + total, block->data.get() + (position_ - start), static_cast<size_t>(k));
      position_ += k;
      lastReadEnd_ = position_;
      total += k;
    }
    if (position_ == size_ || total >= count) return total;
    if (position_ - start < kBlockSize) {
      // The block ended short here: the end of the data, or a failure, which
      // the next Read reports when this one delivered bytes before it.
      if (total > 0) return total;
      if (block->error == kStreamNone) {
        error_ = kStreamEndOfData;
        return 0;
      }
      error_ = block->error;
      return -1;
    }
  }
}

int64_t BlockCacheStream::Seek(int64_t offset, int32_t origin) {
  if (inner_ == nullptr) {
    error_ = kStreamNotSupported;
    return 0;
  }
  error_ = kStreamNone;
  int64_t hint = -1;  // where reading goes next, when it is known without the size
  if (origin == kSeekFromStart) hint = offset;
  if (origin == kSeekFromCurrent && __builtin_add_overflow(position_, offset, &hint)) hint = -1;
  if (!LearnSize(hint > 0 ? BlockStart(hint) : 0)) {
    error_ = probeError_;
    return -1;
  }
  if (origin != kSeekFromStart && origin != kSeekFromCurrent && origin != kSeekFromEnd) {
    return position_;
  }
  if (origin == kSeekFromCurrent && offset == 0) return position_;
  return MoveTo(offset, origin);
}

int64_t BlockCacheStream::MoveTo(int64_t offset, int32_t origin) {
  if (origin == kSeekFromEnd && sizeUnknown_) {
    error_ = kStreamNotSupported;
    return -1;
  }
  int64_t target = 0;
  if (!TargetOf(position_, size_, offset, origin, &target) || target < 0 ||
      (!sizeUnknown_ && target > size_)) {
    error_ = kStreamEndOfData;
    return -1;
  }
  if (!sizeUnknown_) {
    position_ = target;
    return position_;
  }
  // Of unknown size only the data tells whether the target lies within it: the block there
  // (read now, as the Read after the Seek would, when it is not cached).
  const int64_t start = BlockStart(target);
  CacheBlock* block = GetBlock(start);
  if (block == nullptr) {
    error_ = FailureCode(inner_->LastError());
    return -1;
  }
  if (block->length < 0 || target - start > block->length) {
    error_ = block->error != kStreamNone ? block->error : kStreamEndOfData;
    return -1;
  }
  position_ = target;
  return position_;
}

}  // namespace lumenhall
