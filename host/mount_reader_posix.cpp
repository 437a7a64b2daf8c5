#include <errno.h>

#include <algorithm>

#include "host/mount_reader.h"

namespace lumenhall {
namespace host {

std::unique_ptr<MountReader> MountReader::Open(FileSystemEntry* item, const TraceFile& trace) {
  ByteStream* stream = nullptr;
  int32_t result = item->OpenStream(&stream);
  trace.ShowNewLines();
  if (result != kEntrySuccess || stream == nullptr) {
    delete stream;
    return nullptr;
  }
  return std::unique_ptr<MountReader>(new MountReader(stream, trace));
}

int MountReader::Read(int64_t offset, size_t size, int64_t itemSize, std::vector<uint8_t>* bytes) {
  bool knownSize = itemSize >= 0;
  bytes->clear();
  int64_t count = static_cast<int64_t>(size);
  if (knownSize) count = std::min<int64_t>(count, std::max<int64_t>(itemSize - offset, 0));
  if (count == 0) return 0;
  if (position_ != offset) {
    position_ = -1;  // unknown until a seek succeeds
    if (stream_->Seek(offset, kSeekFromStart) != offset) {
      trace_.ShowNewLines();
      // Past the end of content of unknown size there is nothing to read.
      bool end = !knownSize && stream_->LastError() == kStreamEndOfData;
      return end ? 0 : EIO;
    }
    position_ = offset;
  }
  bytes->resize(static_cast<size_t>(count));
  int64_t done = 0;
  while (done < count) {
    int64_t got = stream_->Read(bytes->data() + done, count - done);
    if (got < 0 || got > count - done) {
      trace_.ShowNewLines();
      position_ = -1;
      bytes->clear();
      return EIO;
    }
    if (got == 0) break;
    done += got;
  }
  position_ += done;
  bytes->resize(static_cast<size_t>(done));
  // Content that ends before the item's size is a failure, not a shorter file.
  if (knownSize && done < count) {
    bytes->clear();
    return EIO;
  }
  return 0;
}

}  // namespace host
}  // namespace lumenhall
