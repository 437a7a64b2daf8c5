// The block cache at the top of every network stack: a short forward jump is
// read through instead of sought, so the connection below keeps streaming.
#pragma once

#include <cstdint>
#include <memory>

#include "streams/block_cache_stream.h"
#include "streams/owned_stream.h"

namespace lumenhall {

// A forward Seek of at most SkipThreshold bytes reads through the gap; a
// longer or backward one seeks as the block cache does. The threshold is a
// tenth of the size, within kMinSkip and kMaxSkip; kMinSkip when the size is
// unknown. Before the first Read every Seek is a seek of the block cache (no
// request streams yet that reading through would keep). Not thread-safe.
class SkipAheadCacheStream : public BlockCacheStream {
 public:
  LUMENHALL_HOST_DESTRUCTOR(SkipAheadCacheStream)
  static constexpr int64_t kMinSkip = 163840;
  static constexpr int64_t kMaxSkip = 3276800;

  // inner may be null. Asks nothing until the first Read or Seek.
  explicit SkipAheadCacheStream(OwnedStream inner);

  // A forward target past a known end fails with EndOfData before anything is
  // read. A read-through that ends early gives -1 and leaves the position
  // where it was: with EndOfData when the data ended in the gap, with the
  // failure's code when a Read failed there.
  int64_t Seek(int64_t offset, int32_t origin) override;

  // Learns the size when not known yet.
  int64_t SkipThreshold();
};

}  // namespace lumenhall
