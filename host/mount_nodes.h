// The mount's node table: the volume's folders and items as the kernel knows them, each under
// a number that stays the same for its path while mounted. A folder's children are listed
// through the volume when first asked for, and again once the module announced a change or
// the server list changed; the entries of forgotten folders are made valid again on demand.
// Errors are errno values, as the kernel takes them.
//
// Threads: only the thread that serves the mount calls it (the module's entries are touched by
// that thread alone); the module may notify from any of its threads, which only sets a flag.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/volume.h"
#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

// A node's number; the volume root is kRootNode, and 0 is none (the root's parent).
using NodeNumber = uint64_t;
constexpr NodeNumber kRootNode = 1;

class FolderObserver;

// One file or folder as the kernel knows it, under a number that stays the
// same for its path while mounted. The entry is valid while `valid` holds:
// enumerating the parent again or a change of the server list ends that.
struct MountNode {
  NodeNumber parent = 0;
  std::string name;
  bool folder = true;
  bool valid = false;
  FileSystemEntry* entry = nullptr;
  bool listed = false;               // children hold valid entries
  std::vector<NodeNumber> children;  // sorted by name, while listed
  int64_t size = 0;                  // 0 also when the server gave none (knownSize false)
  bool knownSize = false;
  time_t modified = 0;
  time_t created = 0;
  NotificationSourceInterface* source = nullptr;  // attached while listed
  std::unique_ptr<FolderObserver> observer;
};

// A folder that Refresh forgot because the module announced a change of its children, with
// the names its children had: what the kernel must forget too.
struct StaleFolder {
  NodeNumber folder = 0;
  std::vector<std::string> names;
};

class MountNodes {
 public:
  // Holds the root; the volume must outlive the table.
  explicit MountNodes(Volume& volume);
  ~MountNodes();
  MountNodes(const MountNodes&) = delete;
  MountNodes& operator=(const MountNodes&) = delete;

  // Applies Refresh; folders the module announced as changed are listed again when next asked
  // for. Returns those folders.
  std::vector<StaleFolder> Refresh();

  bool Known(NodeNumber node) const;
  // A known node; the reference holds until the next call that lists a folder.
  const MountNode& At(NodeNumber node) const;

  // Makes the node's entry valid again by listing the folders on its path that were
  // forgotten: 0, ENOENT when it is no longer there (or was never known), or EIO when a folder
  // on the way could not be listed.
  int EnsureValid(NodeNumber node);
  // EnsureValid, and for a folder its children listed: ENOTDIR for an item.
  int EnsureListed(NodeNumber node);

 private:
  MountNode& NodeAt(NodeNumber node) { return nodes_[node - kRootNode]; }
  static NodeNumber Number(size_t index) { return static_cast<NodeNumber>(index + kRootNode); }

  void Detach(MountNode& node);
  // Forgets the folder's children and everything below them: their entries are rebuilt when
  // the folder is enumerated again.
  void Unlist(NodeNumber folder);
  int List(NodeNumber folder);
  // The number of the parent's child of that name, a new one the first time.
  NodeNumber NodeFor(NodeNumber parent, const std::string& name);

  Volume& volume_;
  time_t started_;
  std::vector<MountNode> nodes_;  // nodes_[number - kRootNode]; kept while mounted
  std::map<std::pair<NodeNumber, std::string>, NodeNumber> byName_;
};

}  // namespace host
}  // namespace lumenhall
