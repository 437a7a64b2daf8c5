// One block of a BlockCacheStream: in its map by offset and in its list by use.
#pragma once

#include <cstdint>
#include <memory>

namespace lumenhall {

struct CacheBlock {
  CacheBlock* next = nullptr;      // neighbour on the tail side; null at the tail
  CacheBlock* previous = nullptr;  // neighbour on the head side; null at the head
  // What the inner Read returned: the block size for a full block, less at the
  // end of the data, 0 past it, -1 when the read failed.
  int64_t length = 0;
  std::unique_ptr<uint8_t[]> data;  // kBlockSize bytes, zero-filled before the read
  int64_t offset = 0;               // a multiple of the block size
};

}  // namespace lumenhall
