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
    if (written < 0 && errno == EINTR && !Interrupted()) continue;
    if (written <= 0) return false;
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

Opened OpenItem(const Volume& volume, const Resolved& resolved, int64_t traceStart) {
  Opened opened;
  if (resolved.folder) {
    opened.status = Failure(resolved.path, "is a folder");
    return opened;
  }
  ByteStream* stream = nullptr;
  int32_t result = resolved.entry->OpenStream(&stream);
  opened.stream.reset(stream);
  if (result != kEntrySuccess || opened.stream == nullptr) {
    opened.stream.reset();
    std::string cause = volume.Trace().LastStreamFailure(traceStart);
    opened.status =
        Failure(resolved.path,
                "cannot open its content" +
                    (cause.empty() ? " (result " + std::to_string(result) + ")" : ": " + cause));
  }
  return opened;
}

Copied Copy(ByteStream& stream, int64_t limit, int64_t expected, int fd,
            const std::function<void(int64_t)>& progress) {
  std::vector<uint8_t> buffer(kChunk);
  Copied copied;
  while (true) {
    if (Interrupted()) return {CopyEnd::kInterrupted, copied.bytes};
    int64_t want = kChunk;
    if (limit >= 0) want = std::min(want, limit - copied.bytes);
    if (limit >= 0 && want == 0) return copied;
    if (expected >= 0) want = std::min(want, expected - copied.bytes);
    if (want == 0) {
      // Every byte the item has came: one more is one too many. A read that fails here
      // brought none (a server may well refuse a range that starts at the end).
      if (stream.Read(buffer.data(), 1) > 0) copied.end = CopyEnd::kTooLong;
      return copied;
    }
    int64_t got = stream.Read(buffer.data(), want);
    // A stream that overran the buffer it was given failed as surely as one that said so.
    if (got < 0 || got > want) return {CopyEnd::kReadFailed, copied.bytes};
    if (got == 0) {
      if (expected >= 0) copied.end = CopyEnd::kShort;  // fewer than expected came
      return copied;
    }
    if (!WriteAll(fd, buffer.data(), static_cast<size_t>(got))) {
      return {CopyEnd::kWriteFailed, copied.bytes, errno};
    }
    copied.bytes += got;
    progress(copied.bytes);
  }
}

std::string CopyFailure(const Copied& copied, int64_t start, int64_t size, ByteStream& stream,
                        const TraceFile& trace, int64_t traceStart) {
  int64_t at = start + copied.bytes;
  switch (copied.end) {
    case CopyEnd::kShort: {
      std::string cause = trace.LastStreamFailure(traceStart);
      return "the content ended after " + std::to_string(at) + " of " + std::to_string(size) +
             " bytes" + (cause.empty() ? "" : " (" + cause + ")");
    }
    case CopyEnd::kTooLong:
      return "the server sent more than the item's " + std::to_string(size) + " bytes";
    case CopyEnd::kReadFailed:
      return "reading failed at byte " + std::to_string(at) +
             (size >= 0 ? " of " + std::to_string(size) : "") + ": " +
             StreamCause(trace, traceStart, &stream);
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
