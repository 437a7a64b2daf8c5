// An item's content as cat and get copy it: the stream its OpenStream makes, copied to a file
// descriptor within the item's size, and the messages for what went wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/output.h"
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

struct Opened {
  std::unique_ptr<ByteStream, ObjectDeleter> stream;
  int status = kExitSuccess;
};

// The item's stream; when it cannot be opened (or the path names a folder), a null stream
// and the status of the failure, which is said on standard error.
Opened OpenItem(const Volume& volume, const Resolved& resolved, int64_t traceStart);

enum class CopyEnd { kDone, kShort, kTooLong, kReadFailed, kWriteFailed, kInterrupted };

struct Copied {
  CopyEnd end = CopyEnd::kDone;
  int64_t bytes = 0;   // written to the output
  int writeError = 0;  // errno of a failed write
};

// Copies the stream into fd: at most `limit` bytes (-1: to the end). When the item's size
// says how many bytes are left (`expected`, -1 when unknown), an end before them is kShort,
// and a byte after them kTooLong: the copy stops there, so nothing past the item's size is
// written. progress hears the count after each piece.
Copied Copy(ByteStream& stream, int64_t limit, int64_t expected, int fd,
            const std::function<void(int64_t)>& progress);

// The message for a copy that did not end well, from the item's view (byte positions count
// from its start, `start` being where the copy began); empty for kDone and for write failures,
// which name the output instead.
std::string CopyFailure(const Copied& copied, int64_t start, int64_t size, ByteStream& stream,
                        const TraceFile& trace, int64_t traceStart);

}  // namespace host
}  // namespace lumenhall
