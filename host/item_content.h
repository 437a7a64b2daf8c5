// An item's content as cat and get copy it: the stream its OpenStream makes, read again on a
// new stream where a read failed (stall_retry.h), copied to a file descriptor within the
// item's size, and the messages for what went wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/output.h"
#include "host/stall_retry.h"
#include "host/trace_file.h"
#include "host/volume.h"
#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

// Why the item's stream failed: the traced cause, else the stream's error code (never one
// that says nothing went wrong: a read that failed did fail).
std::string StreamCause(const TraceFile& trace, int64_t since, ByteStream* stream);

// The item's size when the server gave one (a size of 0 is what the module reports for none).
int64_t KnownSize(const Resolved& resolved);

// An item's content through its stream, which stands at Position(). A read that fails is
// tried again from the same position on a new stream of the item, as StallRetry allows.
class ItemStream {
 public:
  ItemStream(FileSystemEntry* item, std::unique_ptr<ByteStream, ObjectDeleter> stream)
      : item_(item), stream_(std::move(stream)) {}

  // Moves to offset; false when the stream cannot stand there (Stream() tells why).
  bool Seek(int64_t offset);
  // Up to size bytes: their count, 0 at the end, -1 when the read failed and so did the
  // tries on new streams (or the program was interrupted meanwhile).
  int64_t Read(uint8_t* buffer, int64_t size);

  int64_t Position() const { return position_; }
  // The stream that read last: its LastError says why a read failed.
  ByteStream& Stream() { return *stream_; }
  // How often the read that failed last was tried again on a new stream (0 once bytes came).
  int Retries() const { return retries_; }

 private:
  // A new stream of the item at the position; false when it cannot be opened or moved there.
  bool Reopen();

  FileSystemEntry* item_;
  std::unique_ptr<ByteStream, ObjectDeleter> stream_;
  int64_t position_ = 0;
  StallRetry retry_;
  int retries_ = 0;
};

struct Opened {
  std::unique_ptr<ItemStream> content;
  int status = kExitSuccess;
};

// The item's content from its start; when it cannot be opened (or the path names a folder),
// null and the status of the failure, which is said on standard error.
Opened OpenItem(const Volume& volume, const Resolved& resolved, int64_t traceStart);

enum class CopyEnd { kDone, kShort, kTooLong, kReadFailed, kWriteFailed, kInterrupted };

struct Copied {
  CopyEnd end = CopyEnd::kDone;
  int64_t bytes = 0;   // written to the output
  int writeError = 0;  // errno of a failed write
};

// Copies the content from its position into fd: at most `limit` bytes (-1: to the end). When
// the item's size says how many bytes are left (`expected`, -1 when unknown), an end before
// them is kShort, and a byte after them kTooLong: the copy stops there, so nothing past the
// item's size is written. progress hears the count after each piece.
Copied Copy(ItemStream& content, int64_t limit, int64_t expected, int fd,
            const std::function<void(int64_t)>& progress);

// Reads exactly size bytes into buffer; false at an end before them or a failure.
bool ReadFully(ItemStream& content, uint8_t* buffer, int64_t size);

// The message for a copy that did not end well, from the item's view (byte positions count
// from its start, `start` being where the copy began); empty for kDone and for write failures,
// which name the output instead.
std::string CopyFailure(const Copied& copied, int64_t start, int64_t size, ItemStream& content,
                        const TraceFile& trace, int64_t traceStart);

}  // namespace host
}  // namespace lumenhall
