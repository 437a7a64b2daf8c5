/*
 * Opens an item's stream and copies it to a file descriptor in pieces of up to 64 KiB, bridging
 * failed reads with a new stream. OpenItem hands out an ItemStream, Copy and ReadFully pull bytes
 * through its Read, and CopyFailure turns Copy's result into a message. Read advances the position
 * only by the bytes it delivers, so a new stream can take over without a gap or a repeat.
 * Interrupts are looked for before each piece, before each retry and when a signal breaks into a
 * write.
 */
#include "host/item_content.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "host/interrupt.h"
#include "host/output.h"

namespace lumenhall {
namespace host {

namespace {

constexpr int64_t kChunk = 64 * 1024;

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    // A signal other than a caught interrupt only repeats the write. After an interrupt the write
    // counts as failed, with errno still EINTR for Copy to pass on.
    if (written < 0 && errno == EINTR && !Interrupted()) continue;
    if (written <= 0) return false;
    // A partial write is normal, on a pipe for example: 40000 of 65536 bytes written leaves 25536
    // for the next round.
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

std::string StreamCause(const TraceFile& trace, int64_t since, ByteStream* stream) {
  std::string traced = trace.LastStreamFailure(since);
  if (!traced.empty()) return traced;
  int32_t code = stream != nullptr ? stream->LastError() : kStreamFailed;
  if (code == kStreamNone || code == kStreamEndOfData) code = kStreamFailed;
  return StreamErrorName(code);
}

int64_t KnownSize(const Resolved& resolved) {
  int64_t size = resolved.entry->GetContentLength();
  return size > 0 ? size : -1;
}

bool ItemStream::Seek(int64_t offset) {
  if (stream_->Seek(offset, kSeekFromStart) != offset) return false;
  position_ = offset;
  return true;
}

bool ItemStream::Reopen() {
  ByteStream* stream = nullptr;
  int32_t result = item_->OpenStream(&stream);
  // Takes ownership before the result is looked at, so a stream that came along with a failure
  // code is released too.
  std::unique_ptr<ByteStream, ObjectDeleter> fresh(stream);
  if (result != kEntrySuccess || fresh == nullptr) return false;
  // At position 0 no seek is made, so a stream that cannot seek can still be read again from its
  // start.
  if (position_ > 0 && fresh->Seek(position_, kSeekFromStart) != position_) {
    stream_ = std::move(fresh);  // its LastError tells why
    return false;
  }
  stream_ = std::move(fresh);
  return true;
}

int64_t ItemStream::Read(uint8_t* buffer, int64_t size) {
  while (true) {
    int64_t got = stream_->Read(buffer, size);
    // A stream that overran the buffer it was given failed as surely as one that said so.
    if (got >= 0 && got <= size) {
      if (got > 0) {
        // Only bytes clear the retry state; a read that returns 0, the end, leaves the count as it
        // is.
        retry_.Arrived();
        retries_ = 0;
      }
      position_ += got;
      return got;
    }
    // Tried again from where the failed read began, while the rule allows it; a new stream
    // that cannot be opened or moved there is a failed try as well.
    bool reopened = false;
    // Each pass asks retry_ afresh and counts as a try even when Reopen fails. After a success the
    // outer loop reads again into the same buffer.
    while (!reopened && !Interrupted() && retry_.MayTryAgain()) {
      ++retries_;
      reopened = Reopen();
    }
    if (!reopened) return -1;
  }
}

Opened OpenItem(const Volume& volume, const Resolved& resolved, int64_t traceStart) {
  Opened opened;
  if (resolved.folder) {
    opened.status = Failure(resolved.path, "is a folder");
    return opened;
  }
  ByteStream* stream = nullptr;
  int32_t result = resolved.entry->OpenStream(&stream);
  std::unique_ptr<ByteStream, ObjectDeleter> owned(stream);
  if (result != kEntrySuccess || owned == nullptr) {
    std::string cause = volume.Trace().LastStreamFailure(traceStart);
    opened.status =
        Failure(resolved.path,
                "cannot open its content" +
                    (cause.empty() ? " (result " + std::to_string(result) + ")" : ": " + cause));
    return opened;
  }
  opened.content = std::make_unique<ItemStream>(resolved.entry, std::move(owned));
  return opened;
}

Copied Copy(ItemStream& content, int64_t limit, int64_t expected, int fd,
            const std::function<void(int64_t)>& progress) {
  std::vector<uint8_t> buffer(kChunk);
  Copied copied;
  while (true) {
    if (Interrupted()) return {CopyEnd::kInterrupted, copied.bytes};
    int64_t want = kChunk;
    if (limit >= 0) want = std::min(want, limit - copied.bytes);
    // Tested before the expected size, so a copy that reaches its limit ends as kDone without the
    // extra read below. With a limit of 100000 and full reads, the pieces are 65536 and 34464
    // bytes.
    if (limit >= 0 && want == 0) return copied;
    if (expected >= 0) want = std::min(want, expected - copied.bytes);
    if (want == 0) {
      // Every byte the item has came: one more is one too many. A read that fails here
      // brought none (a server may well refuse a range that starts at the end).
      if (content.Stream().Read(buffer.data(), 1) > 0) copied.end = CopyEnd::kTooLong;
      return copied;
    }
    int64_t got = content.Read(buffer.data(), want);
    if (got < 0) {
      return {Interrupted() ? CopyEnd::kInterrupted : CopyEnd::kReadFailed, copied.bytes};
    }
    if (got == 0) {
      if (expected >= 0) copied.end = CopyEnd::kShort;  // fewer than expected came
      return copied;
    }
    if (!WriteAll(fd, buffer.data(), static_cast<size_t>(got))) {
      // The count leaves out this piece, even if WriteAll got part of it out before failing.
      return {CopyEnd::kWriteFailed, copied.bytes, errno};
    }
    copied.bytes += got;
    progress(copied.bytes);
  }
}

bool ReadFully(ItemStream& content, uint8_t* buffer, int64_t size) {
  // Read may bring less than asked, so the rest is requested until size is reached; a size of 0
  // succeeds without reading.
  for (int64_t done = 0; done < size;) {
    int64_t got = content.Read(buffer + done, size - done);
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

std::string CopyFailure(const Copied& copied, int64_t start, int64_t size, ItemStream& content,
                        const TraceFile& trace, int64_t traceStart) {
  // Turns the count of the copy into a position in the item: a start of 1000 and 500 copied bytes
  // give 1500.
  int64_t at = start + copied.bytes;
  switch (copied.end) {
    case CopyEnd::kShort: {
      std::string cause = trace.LastStreamFailure(traceStart);
      return "the content ended after " + std::to_string(at) + " of " + std::to_string(size) +
             " bytes" + (cause.empty() ? "" : " (" + cause + ")");
    }
    case CopyEnd::kTooLong:
      return "the server sent more than the item's " + std::to_string(size) + " bytes";
    case CopyEnd::kReadFailed: {
      int retries = content.Retries();
      return "reading failed at byte " + std::to_string(at) +
             (size >= 0 ? " of " + std::to_string(size) : "") + ": " +
             StreamCause(trace, traceStart, &content.Stream()) +
             (retries > 0 ? " (and on " + std::to_string(retries) + " new " +
                                (retries == 1 ? "stream" : "streams") + " from there)"
                          : "");
    }
    case CopyEnd::kInterrupted:
      return "interrupted";
    case CopyEnd::kDone:
    case CopyEnd::kWriteFailed:
      break;
  }
  return "";
}

}  // namespace host
}  // namespace lumenhall
