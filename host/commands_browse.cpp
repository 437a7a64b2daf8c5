// ls, tree and info: what the folders hold and what the entries say.
#include <cstdio>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/names.h"
#include "host/output.h"
#include "host/properties.h"
#include "host/utf8.h"

namespace lumenhall {
namespace host {

namespace {

// How deep tree goes without --depth: a bound against servers whose containers
// hold themselves.
constexpr int kDefaultTreeDepth = 64;
// How many folders tree lists at most. The depth bound alone does not keep tree
// finite: where each container holds itself twice, every level doubles. So the
// walk ends whatever the module does about such servers.
constexpr int kMaxTreeFolders = 100000;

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

std::string ChildPath(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "" : folder) + "/" + name;
}

// Prints the folders and items below a folder, depth first. A folder the server
// failed to list is reported where it stands and the walk goes on with the rest.
class TreeWalk {
 public:
  explicit TreeWalk(const Volume& volume) : volume_(volume) {}

  // The exit status: a failure when any folder failed or the walk hit its bound.
  int Run(FileSystemEntry* folder, const std::string& path, int depth) {
    Print(folder, path, "", depth);
    if (foldersLeft_ < 0) {
      failed_ = true;
      Failure(path, "tree stopped after listing " + std::to_string(kMaxTreeFolders) + " folders");
    }
    return failed_ ? kExitFailure : kExitSuccess;
  }

 private:
  void Print(FileSystemEntry* folder, const std::string& path, const std::string& indent,
             int levelsLeft) {
    if (--foldersLeft_ < 0) return;
    Listing listing = volume_.List(folder);
    if (!listing.failure.empty()) {
      failed_ = true;
      Failure(path, listing.failure);
    }
    const std::vector<Child>& children = listing.children;
    for (size_t i = 0; i < children.size() && foldersLeft_ >= 0; ++i) {
      bool last = i + 1 == children.size();
      std::printf("%s%s%s\n", indent.c_str(), last ? "└── " : "├── ",
                  ListedName(children[i].name, children[i].folder).c_str());
      if (children[i].folder && levelsLeft > 1) {
        Print(children[i].entry, ChildPath(path, children[i].name),
              indent + (last ? "    " : "│   "), levelsLeft - 1);
      }
    }
  }

  const Volume& volume_;
  int foldersLeft_ = kMaxTreeFolders;
  bool failed_ = false;
};

}  // namespace

int RunLs(const Volume& volume, const Options& options) {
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
  Listing listing = volume.List(resolved.entry);
  // What a failed listing holds is not what the folder holds: show none of it.
  if (!listing.failure.empty()) return Failure(resolved.path, listing.failure);
  for (const Child& child : listing.children) PrintListing(child, options);
  return kExitSuccess;
}

int RunTree(const Volume& volume, const Options& options) {
  std::string path = options.operands.empty() ? "/" : options.operands[0];
  Resolved resolved = volume.Resolve(path);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  std::printf("%s\n", resolved.folder && resolved.path != "/" ? (resolved.path + "/").c_str()
                                                              : resolved.path.c_str());
  int depth = options.depth >= 0 ? options.depth : kDefaultTreeDepth;
  if (!resolved.folder || depth == 0) return kExitSuccess;
  return TreeWalk(volume).Run(resolved.entry, resolved.path, depth);
}

int RunInfo(const Volume& volume, const Options& options) {
  Resolved resolved = volume.Resolve(options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  std::vector<Property> properties = ReadProperties(resolved.entry);
  if (properties.empty()) {
    // Entries without a property set (the volume root) still have a name.
    properties.emplace_back(kPropertyTitle, Utf8FromUtf16(resolved.entry->GetName()));
  }
  for (const Property& property : properties) {
    std::printf("%s: %s\n", PropertyName(property.first).c_str(),
                EscapeControls(property.second).c_str());
  }
  return kExitSuccess;
}

}  // namespace host
}  // namespace lumenhall
