// cat: an item's bytes on standard output, from an offset on, at most a length of them.
#include <unistd.h>

#include <string>

#include "host/arguments.h"
#include "host/command.h"
#include "host/files.h"
#include "host/item_content.h"
#include "host/output.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

int RunCat(Volume& volume, const Options& options) {
  Resolved resolved = volume.Resolve(options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  int64_t size = resolved.folder ? -1 : KnownSize(resolved);
  // One rule for a start at or past the end, whether the item's size is known or only the
  // stream finds the end: the bytes from there on are none, as reading at the end gives none.
  if (size >= 0 && options.offset >= size) return kExitSuccess;
  int64_t traceStart = volume.Trace().End();
  Opened opened = OpenItem(volume, resolved, traceStart);
  if (opened.content == nullptr) return opened.status;
  ItemStream& content = *opened.content;
  if (options.offset > 0 && !content.Seek(options.offset)) {
    if (content.Stream().LastError() == kStreamEndOfData &&
        volume.Trace().LastStreamFailure(traceStart).empty()) {
      return kExitSuccess;
    }
    return Failure(resolved.path, "cannot go to byte " + std::to_string(options.offset) + ": " +
                                      StreamCause(volume.Trace(), traceStart, &content.Stream()));
  }
  Copied copied = Copy(content, options.length, size >= 0 ? size - options.offset : -1,
                       STDOUT_FILENO, [](int64_t) {});
  if (copied.end == CopyEnd::kDone) return kExitSuccess;
  if (copied.end == CopyEnd::kWriteFailed) {
    return Failure(resolved.path, "cannot write the output: " + ErrorText(copied.writeError));
  }
  return Failure(resolved.path,
                 CopyFailure(copied, options.offset, size, content, volume.Trace(), traceStart));
}

// "--offset N" and "--length N".
bool SetByteCount(const char* name, const std::string& value, int64_t* count, std::string* error) {
  if (!ParseCount(value, INT64_MAX, count)) {
    *error = std::string(name) + " needs a whole number of bytes, not '" + value + "'";
    return false;
  }
  return true;
}

bool SetOffset(const std::string& value, Options* options, std::string* error) {
  return SetByteCount("--offset", value, &options->offset, error);
}

bool SetLength(const std::string& value, Options* options, std::string* error) {
  return SetByteCount("--length", value, &options->length, error);
}

}  // namespace

extern const Command kCatCommand = {
    "cat",
    R"usage(  cat PATH [--offset N] [--length N]
                          the item's bytes on standard output, from byte N on,
                          at most --length bytes; an offset at or past the
                          end gives nothing.
)usage",
    1,
    1,
    {{"--offset", nullptr, SetOffset}, {"--length", nullptr, SetLength}},
    RunCat,
};

}  // namespace host
}  // namespace lumenhall
