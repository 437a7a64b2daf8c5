#include "streams/skip_ahead_cache_stream.h"

#include <algorithm>
#include <vector>

namespace lumenhall {

SkipAheadCacheStream::SkipAheadCacheStream(OwnedStream inner)
    : BlockCacheStream(std::move(inner)) {}

int64_t SkipAheadCacheStream::SkipThreshold() {
  LearnSize(BlockStart(position_));
  // A size of 10,000,000 gives 1,000,000; one of 1,000,000 gives kMinSkip, as its tenth lies below
  // that.
  return Size() > 0 ? std::clamp(Size() / 10, kMinSkip, kMaxSkip) : kMinSkip;
}

int64_t SkipAheadCacheStream::Seek(int64_t offset, int32_t origin) {
  error_ = kStreamNone;
  // Before the first Read nothing streams that reading through would keep.
  if (!ReadYet()) return BlockCacheStream::Seek(offset, origin);
  const int64_t current = BlockCacheStream::Seek(0, kSeekFromCurrent);
  if (OpenFailed()) return -1;  // error_ tells how
  int64_t target = -1;
  if (origin == kSeekFromStart) target = offset;
  if (origin == kSeekFromCurrent && __builtin_add_overflow(current, offset, &target)) target = -1;
  const bool hasTarget = origin == kSeekFromStart || origin == kSeekFromCurrent;
  if (hasTarget && target > current && target - current <= SkipThreshold()) {
    // Past a known end there is nothing to read through to.
    if (Size() >= 0 && target > Size()) {
      error_ = kStreamEndOfData;
      return -1;
    }
    std::vector<uint8_t> scratch(static_cast<size_t>(kBlockSize));
    int64_t gap = target - current;
    int64_t n = 1;
    while (gap > 0 && n > 0) {
      n = Read(scratch.data(), std::min(gap, kBlockSize));
      if (n > 0) gap -= n;
    }
    if (gap == 0) return target;
    // The data ended or failed in the gap: the Seek moves nothing.
    position_ = current;
    if (n == 0) error_ = kStreamEndOfData;  // else the code of the failed Read
    return -1;
  }
  return BlockCacheStream::Seek(offset, origin);
}

}  // namespace lumenhall
