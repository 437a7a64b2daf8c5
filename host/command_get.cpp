// get: downloads an item to a file, which appears only once it is complete.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/arguments.h"
#include "host/command.h"
#include "host/file_name_limit.h"
#include "host/files.h"
#include "host/interrupt.h"
#include "host/item_content.h"
#include "host/names.h"
#include "host/output.h"
#include "host/progress_bar.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

// How many of a part's first and last bytes get --continue reads again from the server and
// compares before it appends: a part of another item, of an older version of this one, or
// with a damaged start differs there.
constexpr int64_t kContinueCheck = 64 * 1024;

constexpr char kNotReplaced[] = "exists and is not a regular file; left as it is";
constexpr char kLeftAlone[] = "exists; left as it is (--no-clobber)";

// The last component of a path.
std::string LastComponent(const std::string& path) {
  size_t separator = path.find_last_of(kPathSeparators);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Where the download goes: DEST, or the entry's file name (as the mount shows it; Resolve
// gives it) in DEST, a folder, or in the current folder; through a link to a regular file to
// that file.
std::string Destination(const Resolved& resolved, const Options& options) {
  std::string destination = options.operands.size() > 1 ? options.operands[1] : "";
  if (destination.empty()) {
    destination = resolved.fileName;
  } else if (IsFolder(destination)) {
    destination += "/" + resolved.fileName;
  }
  return ThroughLink(destination);
}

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

// Why a download cannot go on: the path the message names and the reason; empty when it can.
struct Refusal {
  std::string path;
  std::string reason;
};

// Brings the content to the part's end, checking on the way that the part's first and last
// bytes are the item's: the server's bytes there are read again and compared.
Refusal GoOnAfter(const PartialFile& partial, ItemStream& content, const Resolved& resolved,
                  const TraceFile& trace, int64_t traceStart) {
  int64_t head = std::min(partial.length, kContinueCheck);
  int64_t tail = std::max(head, partial.length - kContinueCheck);
  const std::pair<int64_t, int64_t> ranges[] = {{0, head}, {tail, partial.length}};
  for (const auto& [from, to] : ranges) {
    if (from == to) continue;
    std::vector<uint8_t> kept(static_cast<size_t>(to - from));
    std::vector<uint8_t> served(kept.size());
    if (ReadAt(partial.fd, reinterpret_cast<char*>(kept.data()), kept.size(), from) != to - from) {
      return {partial.path, "cannot read it again: " + ErrorText(errno)};
    }
    if ((content.Position() != from && !content.Seek(from)) ||
        !ReadFully(content, served.data(), to - from)) {
      return {resolved.path, "cannot read bytes " + std::to_string(from) + " to " +
                                 std::to_string(to) + " again to check " +
                                 EscapeControls(partial.path) + ": " +
                                 StreamCause(trace, traceStart, &content.Stream())};
    }
    if (kept != served) {
      return {partial.path, "its bytes " + std::to_string(from) + " to " + std::to_string(to) +
                                " differ from the item's (a part of another item, or of an "
                                "older version); remove it to download again"};
    }
  }
  return {};
}

int RunGet(Volume& volume, const Options& options) {
  Resolved resolved = volume.Resolve(options.operands[0], true);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  if (resolved.folder) return Failure(resolved.path, "is a folder");
  std::string destination = Destination(resolved, options);
  std::string name = LastComponent(destination);
  // A name of the program's own fits (it is cut as the mount cuts it); one given as DEST, or
  // DEST.part, may not: refused before anything is downloaded.
  if (!FileNameFits(name) || (options.resume && !FileNameFits(name + ".part"))) {
    return Failure(destination, "the file name is longer than a file system's " +
                                    std::to_string(kMaxFileNameBytes) +
                                    " bytes; give DEST a shorter one");
  }
  if (options.noClobber && PathExists(destination)) {
    std::fprintf(stderr, "lumenhall: %s: %s\n", EscapeControls(destination).c_str(), kLeftAlone);
    return kExitSuccess;
  }
  if (!MayReplace(destination)) return Failure(destination, kNotReplaced);
  int64_t traceStart = volume.Trace().End();
  Opened opened = OpenItem(volume, resolved, traceStart);
  if (opened.content == nullptr) return opened.status;
  ItemStream& content = *opened.content;
  int64_t size = KnownSize(resolved);

  // The download goes to a partial file beside the destination, renamed into place once
  // complete: a failed download leaves an existing file untouched. From here on Ctrl-C stops
  // the copy and cleans up, within a second even while a read waits for the server.
  CatchInterrupts();
  EndSoonAfterInterrupts();
  RemoveLeftDownloads(FolderOf(destination));
  PartialFile partial = OpenPartial(destination, options.resume);
  if (partial.fd < 0) return Failure(destination, partial.error);
  if (!options.resume) SetFileToRemoveOnInterrupt(partial.path, partial.fd);
  int64_t start = partial.length;
  Refusal refused;
  if (size >= 0 && start > size) {
    refused = {partial.path, "holds more than the item's " + std::to_string(size) +
                                 " bytes; remove it to download again"};
  } else if (start > 0) {
    refused = GoOnAfter(partial, content, resolved, volume.Trace(), traceStart);
  }
  if (!refused.reason.empty()) {
    close(partial.fd);
    return Failure(refused.path, refused.reason);
  }
  ProgressBar bar(stderr, size, start);
  Copied copied;
  if (size < 0 || start < size) {
    copied = Copy(content, -1, size >= 0 ? size - start : -1, partial.fd,
                  [&bar, start](int64_t done) { bar.Update(start + done); });
  }
  int writeError = copied.writeError;
  if (close(partial.fd) != 0 && writeError == 0) writeError = errno;
  bar.Finish(start + copied.bytes);  // ends the bar's line before any message
  // The file is this program's alone again: an interrupt from here on removes nothing.
  SetFileToRemoveOnInterrupt("", -1);
  bool existed = false;
  std::string renameError;
  int status = kExitSuccess;
  if (copied.end != CopyEnd::kDone && copied.end != CopyEnd::kWriteFailed) {
    status = Failure(resolved.path,
                     CopyFailure(copied, start, size, content, volume.Trace(), traceStart));
  } else if (writeError != 0) {
    status = Failure(destination, "cannot write: " + ErrorText(writeError));
  } else if (!MayReplace(destination)) {
    // Made while the download ran.
    status = Failure(destination, kNotReplaced);
  } else if (!RenameFile(partial.path, destination, options.noClobber, &existed, &renameError)) {
    if (existed) {
      std::fprintf(stderr, "lumenhall: %s: %s\n", EscapeControls(destination).c_str(), kLeftAlone);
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
                   EscapeControls(partial.path).c_str());
    }
  }
  return status;
}

bool CheckGet(const Options& options, std::string* error) {
  if (options.noClobber && options.resume) {
    *error = "get takes --no-clobber or --continue, not both";
    return false;
  }
  return true;
}

}  // namespace

extern const Command kGetCommand = {
    "get",
    R"usage(  get [--no-clobber | --continue] PATH [DEST]
                          downloads the item to DEST, a file or a folder (by
                          default the current one); in a folder the file takes
                          the entry's file name, as the mount shows it (see
                          File names below). On a terminal a progress bar shows
                          size, rate and time left. The file appears only once
                          it is complete; a DEST that is a link to a file is
                          written through, one that exists and is no regular
                          file (a device, a FIFO, a link to one) is refused.
                          A read that stalls is tried again from where it
                          stopped on a new request, twice at most.
                          --no-clobber leaves an existing DEST alone (exit 0).
                          --continue keeps what arrived in DEST.part and, run
                          again, asks only for the rest, once the part's first
                          and last 64 KiB match the item's; a part with other
                          hard links is refused.
                          cat and get fail when the content ends short of the
                          item's size or runs past it, naming the cause.
)usage",
    1,
    2,
    {{"--no-clobber", &Options::noClobber}, {"--continue", &Options::resume}},
    RunGet,
    Discovery::kServerOfPath,
    CheckGet,
};

}  // namespace host
}  // namespace lumenhall
