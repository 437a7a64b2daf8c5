// url: an item's resource URL, for a player of the user's own.
#include <cstdio>
#include <string>

#include "host/arguments.h"
#include "host/command.h"
#include "host/item_url.h"
#include "host/output.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

int RunUrl(Volume& volume, const Options& options) {
  // Indexing operands[0] without a check relies on kUrlCommand below, which sets both the least
  // and the most operands to 1.
  Resolved resolved = volume.Resolve(options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  std::string error;
  std::string url = ItemUrl(resolved, &error);
  // An empty URL is the sign of failure, with the reason in error; the path itself did resolve, so
  // the message names resolved.path, not failedPath.
  if (url.empty()) return Failure(resolved.path, error);
  std::printf("%s\n", url.c_str());
  return kExitSuccess;
}

}  // namespace

// A const at namespace scope has internal linkage by default; extern lets other source files link
// to it.
extern const Command kUrlCommand = {
    "url",
    R"usage(  url PATH                the item's resource URL (for a player of your own:
                          mpv "$(lumenhall url PATH)").
)usage",
    1,
    1,
    {},
    RunUrl,
};

}  // namespace host
}  // namespace lumenhall
