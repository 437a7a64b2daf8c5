// cat and get: an item's content through the stream its OpenStream makes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/interrupt.h"
#include "host/output.h"
#include "host/progress_bar.h"
#include "host/properties.h"

namespace lumenhall {
namespace host {

namespace {

constexpr int64_t kChunk = 64 * 1024;

struct Opened {
  std::unique_ptr<ByteStream> stream;
  int status = kExitSuccess;
};

Opened OpenItem(const Resolved& resolved) {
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
    opened.status =
        Failure(resolved.path, "cannot open its content (result " + std::to_string(result) + ")");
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

enum class CopyEnd { kDone, kReadFailed, kWriteFailed, kInterrupted };

// Reads up to length bytes (-1: to the end) into fd, telling progress the count
// so far after each piece. *writeError: errno of a failed write.
CopyEnd Copy(ByteStream& stream, int64_t length, int fd, int64_t* copied, int* writeError,
             const std::function<void(int64_t)>& progress) {
  std::vector<uint8_t> buffer(kChunk);
  *copied = 0;
  while (length < 0 || *copied < length) {
    if (Interrupted()) return CopyEnd::kInterrupted;
    int64_t want = length < 0 ? kChunk : std::min<int64_t>(kChunk, length - *copied);
    int64_t got = stream.Read(buffer.data(), want);
    if (got < 0) return CopyEnd::kReadFailed;
    if (got == 0) break;
    if (got > want) return CopyEnd::kReadFailed;  // a stream that overran the buffer it was given
    if (!WriteAll(fd, buffer.data(), static_cast<size_t>(got))) {
      *writeError = errno;
      return CopyEnd::kWriteFailed;
    }
    *copied += got;
    progress(*copied);
  }
  return CopyEnd::kDone;
}

std::string ReadFailure(ByteStream& stream, int64_t at) {
  return "reading failed at byte " + std::to_string(at) + " (" +
         StreamErrorName(stream.LastError()) + ")";
}

bool IsFolderOnDisk(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The extension of the last path segment of a URL (".mp3"), or empty when it
// has none or one that is no plain short word.
std::string UrlExtension(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  if (extension.size() < 2 || extension.size() > 6) return "";
  for (size_t i = 1; i < extension.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(extension[i]))) return "";
  }
  return extension;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& end) {
  if (end.size() > text.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) !=
        std::tolower(static_cast<unsigned char>(end[i]))) {
      return false;
    }
  }
  return true;
}

// A file name for the entry: its written name ("." and ".." are no file names),
// with the extension of its resource URL unless it ends in that already (servers
// that name items by their title give names without one).
std::string LocalName(const Resolved& resolved) {
  std::string name = resolved.name;
  if (name.empty() || name == "." || name == "..") name = "download";
  std::string extension = UrlExtension(FirstSetProperty(resolved.entry, kPropertyResourceUrl));
  if (!EndsWithIgnoringCase(name, extension)) name += extension;
  return name;
}

}  // namespace

int RunCat(FileSystemEntry* root, const Options& options) {
  Resolved resolved = ResolvePath(root, options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  Opened opened = OpenItem(resolved);
  if (opened.stream == nullptr) return opened.status;
  ByteStream& stream = *opened.stream;
  if (options.offset > 0) {
    int64_t position = stream.Seek(options.offset, kSeekFromStart);
    // A start at or past the end gives no bytes, as reading past the end would.
    if (position < 0 && stream.LastError() == kStreamEndOfData) return kExitSuccess;
    if (position != options.offset) {
      return Failure(resolved.path, "cannot go to byte " + std::to_string(options.offset) + " (" +
                                        StreamErrorName(stream.LastError()) + ")");
    }
  }
  int64_t copied = 0;
  int writeError = 0;
  CopyEnd end = Copy(stream, options.length, STDOUT_FILENO, &copied, &writeError, [](int64_t) {});
  switch (end) {
    case CopyEnd::kDone:
      return kExitSuccess;
    case CopyEnd::kReadFailed:
      return Failure(resolved.path, ReadFailure(stream, options.offset + copied));
    case CopyEnd::kWriteFailed:
      return Failure(resolved.path,
                     std::string("cannot write the output: ") + strerror(writeError));
    case CopyEnd::kInterrupted:
      return Failure(resolved.path, "interrupted");
  }
  return kExitFailure;
}

int RunGet(FileSystemEntry* root, const Options& options) {
  Resolved resolved = ResolvePath(root, options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  std::string destination = options.operands.size() > 1 ? options.operands[1] : "";
  if (destination.empty()) {
    destination = LocalName(resolved);
  } else if (IsFolderOnDisk(destination)) {
    destination += "/" + LocalName(resolved);
  }
  Opened opened = OpenItem(resolved);
  if (opened.stream == nullptr) return opened.status;
  ByteStream& stream = *opened.stream;

  // The download goes to a hidden file beside the destination, renamed into
  // place once complete: a failed download leaves an existing file untouched.
  // From here on Ctrl-C stops the copy and removes that file.
  CatchInterrupts();
  size_t slash = destination.rfind('/');
  std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash + 1);
  std::string partial = folder + (slash == std::string::npos ? "/" : "") + ".lumenhall-XXXXXX";
  std::vector<char> pattern(partial.begin(), partial.end());
  pattern.push_back('\0');
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Failure(destination, std::string("cannot create a file: ") + strerror(errno));
  partial = pattern.data();
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);

  int64_t total = resolved.entry->GetContentLength();
  ProgressBar bar(stderr, total);
  int64_t copied = 0;
  int writeError = 0;
  CopyEnd end =
      Copy(stream, -1, fd, &copied, &writeError, [&bar](int64_t done) { bar.Update(done); });
  if (close(fd) != 0 && writeError == 0) writeError = errno;
  bar.Finish(copied);  // ends the bar's line before any message
  int status = kExitSuccess;
  if (end == CopyEnd::kReadFailed) {
    status = Failure(resolved.path, ReadFailure(stream, copied));
  } else if (end == CopyEnd::kInterrupted) {
    status = Failure(resolved.path, "interrupted");
  } else if (writeError != 0) {
    status = Failure(destination, std::string("cannot write: ") + strerror(writeError));
  } else if (total > 0 && copied != total) {
    status = Failure(resolved.path, "the content ended after " + std::to_string(copied) + " of " +
                                        std::to_string(total) + " bytes");
  } else if (rename(partial.c_str(), destination.c_str()) != 0) {
    status = Failure(destination, std::string("cannot write: ") + strerror(errno));
  }
  if (status != kExitSuccess) unlink(partial.c_str());
  return status;
}

}  // namespace host
}  // namespace lumenhall
