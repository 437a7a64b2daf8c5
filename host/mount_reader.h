// The mount's reader: the content of an item open through the mount, read from the stream
// its OpenStream made at whatever offsets the kernel asks for. Errors are errno values, as the
// kernel takes them. Only the thread that serves the mount calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/trace_file.h"
#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

class MountReader {
 public:
  // The item's stream; null when the module opened none (its trace says why). The trace file
  // must outlive the reader.
  static std::unique_ptr<MountReader> Open(FileSystemEntry* item, const TraceFile& trace);

  // Up to size bytes of the item from offset on, in *bytes: 0, or EIO. The item's size
  // (itemSize, -1 when the server gave none) bounds them, and content that ends before it is
  // a failure, not a shorter file; without a size the stream's end is the end.
  int Read(int64_t offset, size_t size, int64_t itemSize, std::vector<uint8_t>* bytes);

 private:
  MountReader(ByteStream* stream, const TraceFile& trace) : stream_(stream), trace_(trace) {}

  std::unique_ptr<ByteStream> stream_;
  const TraceFile& trace_;
  int64_t position_ = 0;  // where the stream stands; -1: unknown until a seek succeeds
};

}  // namespace host
}  // namespace lumenhall
