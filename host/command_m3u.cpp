// m3u: an extended M3U playlist of a folder's items.
#include <cstdio>
#include <string>

#include "host/arguments.h"
#include "host/command.h"
#include "host/item_url.h"
#include "host/names.h"
#include "host/output.h"
#include "host/properties.h"
#include "host/utf8.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

int RunM3u(Volume& volume, const Options& options) {
  Resolved resolved = volume.Resolve(options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  if (!resolved.folder) return Failure(resolved.path, "not a folder");
  Listing listing = volume.List(resolved.entry, resolved.path);
  if (!listing.failure.empty()) return Failure(resolved.path, listing.failure);
  if (!listing.warning.empty()) Warning(resolved.path, listing.warning);
  // A playlist plays in the server's order: an album's tracks in the album's.
  SortInServerOrder(&listing.children);
  std::printf("#EXTM3U\n");
  for (const Child& child : listing.children) {
    if (child.folder) continue;
    std::string url = FirstSetProperty(child.entry, kPropertyResourceUrl);
    if (!PlayableUrl(url)) continue;  // nothing a player could open
    std::string title = FirstSetProperty(child.entry, kPropertyTitle);
    if (title.empty()) title = Utf8FromUtf16(child.entry->GetName());
    // -1 where the server gave no duration, as the format has it for streams.
    int64_t seconds = DurationSeconds(EntryDetailText(child.entry, kDetailDuration));
    std::printf("#EXTINF:%lld,%s\n%s\n", static_cast<long long>(seconds),
                EscapeControls(title).c_str(), url.c_str());
  }
  return kExitSuccess;
}

}  // namespace

extern const Command kM3uCommand = {
    "m3u",
    R"usage(  m3u FOLDER              an extended M3U playlist of the folder's items on
                          standard output, in the order the server lists them:
                          each one's duration in seconds (-1 where the server
                          gives none), title and http URL.
)usage",
    1,
    1,
    {},
    RunM3u,
};

}  // namespace host
}  // namespace lumenhall
