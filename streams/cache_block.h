// One block of a BlockCacheStream: in its list by use and in its index by offset.
#pragma once

#include <cstdint>
#include <memory>

#include "lumenhall/host.h"

namespace lumenhall {

struct CacheBlock {
  // What the inner Read returned: the block size for a full block, less at the
  // end of the data, 0 past it, -1 when the read failed.
  int64_t length = 0;
  std::unique_ptr<uint8_t[]> data;  // kBlockSize bytes, the first length of them read
  int64_t offset = 0;               // a multiple of the block size
  int32_t error = kStreamNone;      // the inner stream's code when the read failed
};

}  // namespace lumenhall
