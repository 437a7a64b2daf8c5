// ls: the entries of a folder, one a line, or the one item a path names.
#include <cstdio>
#include <string>

#include "host/arguments.h"
#include "host/command.h"
#include "host/output.h"
#include "host/properties.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

// A size as people read it ("1.5 MiB"); what is no whole number stays as it is.
std::string ReadableSize(const std::string& size) {
  if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos ||
      size.size() > 18) {
    return size;
  }
  return ByteCount(std::stoll(size));
}

void PrintListing(const Child& child, const Options& options) {
  std::string name = ListedName(child.name, child.folder);
  if (options.longListing) {
    std::string size = FirstSetProperty(child.entry, kPropertySize);
    name = LongListingLine(options.humanSizes ? ReadableSize(size) : size,
                           FirstSetProperty(child.entry, kPropertyMimeType),
                           FirstSetProperty(child.entry, kPropertyClass), name);
  }
  std::printf("%s\n", name.c_str());
}

int RunLs(Volume& volume, const Options& options) {
  std::string path = options.operands.empty() ? "/" : options.operands[0];
  Resolved resolved = volume.Resolve(path);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  if (!resolved.folder) {
    Child item;
    item.entry = resolved.entry;
    item.name = resolved.name;
    PrintListing(item, options);
    return kExitSuccess;
  }
  Listing listing = volume.List(resolved.entry, resolved.path);
  // What a failed listing holds is not what the folder holds: show none of it. A listing cut
  // short by a bound holds what came before the cut: shown, and the cut is the failure.
  if (!listing.failure.empty() && !listing.partial) {
    return Failure(resolved.path, listing.failure);
  }
  if (options.serverOrder) SortInServerOrder(&listing.children);
  for (const Child& child : listing.children) PrintListing(child, options);
  if (!listing.warning.empty()) Warning(resolved.path, listing.warning);
  if (listing.partial) return Failure(resolved.path, listing.failure);
  return kExitSuccess;
}

}  // namespace

extern const Command kLsCommand = {
    "ls",
    R"usage(  ls [-l] [-h] [-U] [PATH]
                          the entries of a folder, one a line, sorted by name
                          (-U: in the order the server lists them, as an
                          album's tracks); folders end in "/". -l puts size,
                          MIME type and UPnP
                          class before the name, separated by tabs ("-": none);
                          -h writes sizes as people read them ("1.5 MiB").
                          A folder the server failed to list is a failure, with
                          the server's reason; an empty folder lists nothing. A
                          listing cut short (by --timeout's limit, or at the
                          bound of 100,000 entries) lists what came before the
                          cut and is a failure that says so.
)usage",
    0,
    1,
    {{"-l", &Options::longListing}, {"-h", &Options::humanSizes}, {"-U", &Options::serverOrder}},
    RunLs,
};

}  // namespace host
}  // namespace lumenhall
