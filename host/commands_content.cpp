// cat and get: an item's content through the stream its OpenStream makes.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/extension.h"
#include "host/interrupt.h"
#include "host/output.h"
#include "host/progress_bar.h"
#include "host/properties.h"
#include "host/system.h"
#include "host/trace_file.h"

namespace lumenhall {
namespace host {

namespace {

constexpr int64_t kChunk = 64 * 1024;

// Why the item's stream failed: the traced cause, else the stream's error code (never one
// that says nothing went wrong: a read that failed did fail).
std::string StreamCause(const TraceFile& trace, int64_t since, ByteStream* stream) {
  std::string traced = trace.LastStreamFailure(since);
  if (!traced.empty()) return traced;
  int32_t code = stream != nullptr ? stream->LastError() : kStreamFailed;
  if (code == kStreamNone || code == kStreamEndOfData) code = kStreamFailed;
  return StreamErrorName(code);
}

// The item's size when the server gave one (a size of 0 is what the module reports for none).
int64_t KnownSize(const Resolved& resolved) {
  int64_t size = resolved.entry->GetContentLength();
  return size > 0 ? size : -1;
}

struct Opened {
  std::unique_ptr<ByteStream, ObjectDeleter> stream;
  int status = kExitSuccess;
};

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

// The message for a copy that did not end well, from the item's view (byte positions count
// from its start, `start` being where the copy began); empty for kDone and for write failures,
// which name the output instead.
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

// A file name for the entry: its written name ("." and ".." are no file names),
// with the extension of its resource URL unless it ends in that already (servers
// that name items by their title give names without one).
std::string LocalName(const Resolved& resolved) {
  std::string name = resolved.name;
  if (name.empty() || name == "." || name == "..") name = "download";
  return WithExtension(name, UrlExtension(resolved.entry));
}

constexpr char kNotReplaced[] = "exists and is not a regular file; left as it is";

}  // namespace

int RunCat(const Volume& volume, const Options& options) {
  Resolved resolved = volume.Resolve(options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  int64_t size = resolved.folder ? -1 : KnownSize(resolved);
  // One rule for a start at or past the end, whether the item's size is known or only the
  // stream finds the end: the bytes from there on are none, as reading at the end gives none.
  if (size >= 0 && options.offset >= size) return kExitSuccess;
  int64_t traceStart = volume.Trace().End();
  Opened opened = OpenItem(volume, resolved, traceStart);
  if (opened.stream == nullptr) return opened.status;
  ByteStream& stream = *opened.stream;
  if (options.offset > 0) {
    int64_t position = stream.Seek(options.offset, kSeekFromStart);
    if (position < 0 && stream.LastError() == kStreamEndOfData &&
        volume.Trace().LastStreamFailure(traceStart).empty()) {
      return kExitSuccess;
    }
    if (position != options.offset) {
      return Failure(resolved.path, "cannot go to byte " + std::to_string(options.offset) + ": " +
                                        StreamCause(volume.Trace(), traceStart, &stream));
    }
  }
  Copied copied = Copy(stream, options.length, size >= 0 ? size - options.offset : -1,
                       STDOUT_FILENO, [](int64_t) {});
  if (copied.end == CopyEnd::kDone) return kExitSuccess;
  if (copied.end == CopyEnd::kWriteFailed) {
    return Failure(resolved.path,
                   "cannot write the output: " + ErrorText(copied.writeError));
  }
  return Failure(resolved.path,
                 CopyFailure(copied, options.offset, size, stream, volume.Trace(), traceStart));
}

namespace {

// The file a download writes to until it is complete: with --continue DEST.part, which
// stays when the download fails so that the next run carries it on; else a hidden file of
// its own beside DEST, removed when the download fails.
struct PartialFile {
  int fd = -1;
  std::string path;
  int64_t length = 0;  // what it holds already
  std::string error;   // why it could not be made
};

PartialFile OpenPartial(const std::string& destination, bool resume) {
  PartialFile partial;
  if (resume) {
    partial.path = destination + ".part";
    partial.fd = OpenForAppend(partial.path, &partial.length, &partial.error);
    if (partial.fd < 0) partial.error = "cannot open " + partial.path + ": " + partial.error;
    return partial;
  }
  partial.fd = CreateUniqueFile(FolderOf(destination), &partial.path, &partial.error);
  if (partial.fd < 0) partial.error = "cannot create a file: " + partial.error;
  return partial;
}

constexpr char kLeftAlone[] = "exists; left as it is (--no-clobber)";

}  // namespace

int RunGet(const Volume& volume, const Options& options) {
  Resolved resolved = volume.Resolve(options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  std::string destination = options.operands.size() > 1 ? options.operands[1] : "";
  if (destination.empty()) {
    destination = LocalName(resolved);
  } else if (IsFolder(destination)) {
    destination += "/" + LocalName(resolved);
  }
  if (options.noClobber && !resolved.folder && PathExists(destination)) {
    std::fprintf(stderr, "lumenhall: %s: %s\n", destination.c_str(), kLeftAlone);
    return kExitSuccess;
  }
  if (!resolved.folder && !MayReplace(destination)) return Failure(destination, kNotReplaced);
  int64_t traceStart = volume.Trace().End();
  Opened opened = OpenItem(volume, resolved, traceStart);
  if (opened.stream == nullptr) return opened.status;
  ByteStream& stream = *opened.stream;
  int64_t size = KnownSize(resolved);

  // The download goes to a partial file beside the destination, renamed into
  // place once complete: a failed download leaves an existing file untouched.
  // From here on Ctrl-C stops the copy and cleans up.
  CatchInterrupts();
  PartialFile partial = OpenPartial(destination, options.resume);
  if (partial.fd < 0) return Failure(destination, partial.error);
  int64_t start = partial.length;
  int status = kExitSuccess;
  if (size >= 0 && start > size) {
    status = Failure(partial.path, "holds more than the item's " + std::to_string(size) +
                                       " bytes; remove it to download again");
  } else if (start > 0 && (size < 0 || start < size) &&
             stream.Seek(start, kSeekFromStart) != start) {
    // Carried on with a ranged request from the part's length.
    status = Failure(resolved.path, "cannot go on from byte " + std::to_string(start) + ": " +
                                        StreamCause(volume.Trace(), traceStart, &stream));
  }
  if (status != kExitSuccess) {
    close(partial.fd);
    return status;
  }
  ProgressBar bar(stderr, size);
  Copied copied;
  if (size < 0 || start < size) {
    copied = Copy(stream, -1, size >= 0 ? size - start : -1, partial.fd,
                  [&bar, start](int64_t done) { bar.Update(start + done); });
  }
  int writeError = copied.writeError;
  if (close(partial.fd) != 0 && writeError == 0) writeError = errno;
  bar.Finish(start + copied.bytes);  // ends the bar's line before any message
  bool existed = false;
  std::string renameError;
  if (copied.end != CopyEnd::kDone && copied.end != CopyEnd::kWriteFailed) {
    status = Failure(resolved.path,
                     CopyFailure(copied, start, size, stream, volume.Trace(), traceStart));
  } else if (writeError != 0) {
    status = Failure(destination, "cannot write: " + ErrorText(writeError));
  } else if (!MayReplace(destination)) {
    // Made while the download ran.
    status = Failure(destination, kNotReplaced);
  } else if (!RenameFile(partial.path, destination, options.noClobber, &existed, &renameError)) {
    if (existed) {
      std::fprintf(stderr, "lumenhall: %s: %s\n", destination.c_str(), kLeftAlone);
      RemoveFile(partial.path);
      return kExitSuccess;
    }
    status = Failure(destination, "cannot write: " + renameError);
  }
  if (status != kExitSuccess) {
    if (!options.resume) {
      RemoveFile(partial.path);
    } else {
      std::fprintf(stderr, "lumenhall: %s: kept; run again with --continue for the rest\n",
                   partial.path.c_str());
    }
  }
  return status;
}

}  // namespace host
}  // namespace lumenhall
