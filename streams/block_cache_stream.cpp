#include "streams/block_cache_stream.h"

#include <algorithm>
#include <cstring>

namespace lumenhall {
namespace {

int64_t TargetOf(int64_t position, int64_t size, int64_t offset, int32_t origin) {
  int64_t target = position;
  switch (origin) {
    case kSeekFromStart:
      return offset;
    case kSeekFromCurrent:
      return __builtin_add_overflow(position, offset, &target) ? position : target;
    case kSeekFromEnd:
      return __builtin_add_overflow(size, offset, &target) ? position : target;
    default:
      return position;
  }
}

}  // namespace

BlockCacheStream::BlockCacheStream(ByteStream* inner)
    : error_(inner != nullptr ? inner->LastError() : kStreamNotOpen), inner_(inner) {}

BlockCacheStream::~BlockCacheStream() {
  Empty();
  DestroyObject(inner_);
}

std::vector<int64_t> BlockCacheStream::CachedBlocks() const {
  std::vector<int64_t> offsets;
  for (CacheBlock* b = head_; b != nullptr; b = b->next) offsets.push_back(b->offset);
  return offsets;
}

void BlockCacheStream::LearnSize(bool rewind) {
  if (size_ != 0 || inner_ == nullptr) return;
  size_ = inner_->Seek(0, kSeekFromEnd);
  if (rewind && size_ > 0) inner_->Seek(0, kSeekFromStart);
  if (size_ == -1 && inner_->LastError() == kStreamNotSupported) sizeUnknown_ = true;
}

void BlockCacheStream::PutAtHead(CacheBlock* block) {
  block->previous = nullptr;
  block->next = head_;
  if (head_ != nullptr) head_->previous = block;
  head_ = block;
  if (tail_ == nullptr) tail_ = block;
}

void BlockCacheStream::MoveTowardHead(CacheBlock* block) {
  CacheBlock* before = block->previous;
  if (before == nullptr) return;  // at the head already
  // before, block  ->  block, before
  CacheBlock* outer = before->previous;
  CacheBlock* after = block->next;
  block->previous = outer;
  block->next = before;
  before->previous = block;
  before->next = after;
  if (outer != nullptr)
    outer->next = block;
  else
    head_ = block;
  if (after != nullptr)
    after->previous = before;
  else
    tail_ = before;
}

void BlockCacheStream::Evict() {
  for (uint32_t i = 0; i < kEvictBlocks && tail_ != nullptr; ++i) {
    CacheBlock* block = tail_;
    tail_ = block->previous;
    if (tail_ != nullptr)
      tail_->next = nullptr;
    else
      head_ = nullptr;
    blocks_.erase(block->offset);
    delete block;
    --blockCount_;
  }
}

void BlockCacheStream::Empty() {
  for (auto& entry : blocks_) delete entry.second;
  blocks_.clear();
  head_ = tail_ = nullptr;
  blockCount_ = 0;
}

CacheBlock* BlockCacheStream::GetBlock(int64_t offset) {
  auto found = blocks_.find(offset);
  if (found != blocks_.end()) {
    MoveTowardHead(found->second);
    return found->second;
  }
  if (blockCount_ >= kMaxBlocks) Evict();
  auto block = new CacheBlock;
  block->data.reset(new uint8_t[kBlockSize]());
  block->offset = offset;
  if (size_ != -1 && inner_->Seek(0, kSeekFromCurrent) != offset &&
      inner_->Seek(offset, kSeekFromStart) != offset) {
    // Bytes read now would not be the bytes at offset.
    delete block;
    return nullptr;
  }
  block->length = inner_->Read(block->data.get(), kBlockSize);
  blocks_[offset] = block;
  PutAtHead(block);
  ++blockCount_;
  return block;
}

int64_t BlockCacheStream::Read(uint8_t* buffer, int64_t count) {
  if (inner_ == nullptr) {
    error_ = kStreamNotOpen;
    return -1;
  }
  if (BlockStart(position_) - BlockStart(lastReadEnd_) != kBlockSize &&
      blocks_.find(BlockStart(position_)) == blocks_.end()) {
    Empty();
  }
  error_ = kStreamNone;
  LearnSize(false);
  if (position_ == size_) {
    error_ = kStreamEndOfData;
    return 0;
  }
  int64_t total = 0;
  if (count <= 0) return 0;
  for (;;) {
    const int64_t start = BlockStart(position_);
    CacheBlock* block = GetBlock(start);
    const int64_t length = block != nullptr ? block->length : -1;
    if (length == 0) return total;
    if (length == -1) {
      error_ = kStreamEndOfData;
      return -1;
    }
    const int64_t k = std::min(length - (position_ - start), count - total);
    if (k < 0) return total;
    std::memcpy(buffer + total, block->data.get() + (position_ - start), static_cast<size_t>(k));
    position_ += k;
    lastReadEnd_ = position_;
    total += k;
    if (position_ == size_ || length < kBlockSize || total >= count) return total;
  }
}

int64_t BlockCacheStream::Seek(int64_t offset, int32_t origin) {
  if (inner_ == nullptr) {
    error_ = kStreamNotSupported;
    return 0;
  }
  error_ = kStreamNone;
  LearnSize(true);
  if (sizeUnknown_) {
    position_ = TargetOf(position_, size_, offset, origin);
    if (blocks_.find(BlockStart(position_)) == blocks_.end()) error_ = kStreamNotSupported;
    return position_;
  }
  if (origin == kSeekFromCurrent && offset == 0) return position_;
  position_ = TargetOf(position_, size_, offset, origin);
  if (position_ < 0) position_ = 0;
  if (position_ > size_) position_ = size_;
  return position_;
}

}  // namespace lumenhall
