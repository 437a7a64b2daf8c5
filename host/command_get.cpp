// get: downloads an item to a file, which appears only once it is complete.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/arguments.h"
#include "host/command.h"
#include "host/extension.h"
#include "host/files.h"
#include "host/interrupt.h"
#include "host/item_content.h"
#include "host/output.h"
#include "host/progress_bar.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

// A file name for the entry: its written name ("." and ".." are no file names),
// with the extension of its resource URL unless it ends in that already (servers
// that name items by their title give names without one).
std::string LocalName(const Resolved& resolved) {
  std::string name = resolved.name;
  if (name.empty() || name == "." || name == "..") name = "download";
  return WithExtension(name, UrlExtension(resolved.entry));
}

constexpr char kNotReplaced[] = "exists and is not a regular file; left as it is";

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

int RunGet(Volume& volume, const Options& options) {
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
                          the entry's name, with the extension of its URL when
                          the name lacks it. On a terminal a progress bar shows
                          size, rate and time left. The file appears only once
                          it is complete; a DEST that exists and is no regular
                          file (a device, a FIFO, a link to one) is refused.
                          --no-clobber leaves an existing DEST alone (exit 0).
                          --continue keeps what arrived in DEST.part and, run
                          again, asks only for the rest.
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
