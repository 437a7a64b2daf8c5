// tree: the folders and items below a folder, depth first.
#include <cstdio>
#include <string>
#include <vector>

#include "host/arguments.h"
#include "host/command.h"
#include "host/output.h"
#include "host/volume.h"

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

std::string ChildPath(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "" : folder) + "/" + name;
}

// Prints the folders and items below a folder, depth first. A folder the server
// failed to list is reported where it stands and the walk goes on with the rest.
class TreeWalk {
 public:
  // serverOrder: each folder's entries in the order the server lists them (tree -U).
  TreeWalk(const Volume& volume, bool serverOrder) : volume_(volume), serverOrder_(serverOrder) {}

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
    Listing listing = volume_.List(folder, path);
    if (!listing.failure.empty()) {
      failed_ = true;
      Failure(path, listing.failure);
    }
    if (!listing.warning.empty()) Warning(path, listing.warning);
    std::vector<Child>& children = listing.children;
    if (serverOrder_) SortInServerOrder(&children);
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
  bool serverOrder_;
  int foldersLeft_ = kMaxTreeFolders;
  bool failed_ = false;
};

int RunTree(Volume& volume, const Options& options) {
  std::string path = options.operands.empty() ? "/" : options.operands[0];
  Resolved resolved = volume.Resolve(path);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  std::printf("%s\n", resolved.folder && resolved.path != "/" ? (resolved.path + "/").c_str()
                                                              : resolved.path.c_str());
  int depth = options.depth >= 0 ? options.depth : kDefaultTreeDepth;
  if (!resolved.folder || depth == 0) return kExitSuccess;
  return TreeWalk(volume, options.serverOrder).Run(resolved.entry, resolved.path, depth);
}

bool SetDepth(const std::string& value, Options* options, std::string* error) {
  int64_t count = 0;
  if (!ParseCount(value, 1000, &count)) {
    *error = "--depth needs a whole number from 0 to 1000, not '" + value + "'";
    return false;
  }
  options->depth = static_cast<int>(count);
  return true;
}

}  // namespace

extern const Command kTreeCommand = {
    "tree",
    R"usage(  tree [PATH] [--depth N] [-U]
                          the folders and items below PATH (N levels; without
                          --depth at most 64), at most 100000 folders in all,
                          by name (-U: in the order the server lists them).
                          A folder the server failed to list is reported, the
                          rest still shown, and the exit status is 1.
)usage",
    0,
    1,
    {{"--depth", nullptr, SetDepth}, {"-U", &Options::serverOrder}},
    RunTree,
};

}  // namespace host
}  // namespace lumenhall
