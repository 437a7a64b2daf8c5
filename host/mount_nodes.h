// The mount's node table: the volume's folders and items as the kernel knows them, each under
// a number of its own. A folder's children are listed through the volume when first asked
// for, and again once the module announced a change or the server list changed; the entries
// of folders whose listing was given up are made valid again on demand. A node lives while the
// kernel holds it (its lookups) or while a listing names it; the kernel's forget ends it.
// Errors are errno values, as the kernel takes them.
//
// Threads: every member may be called from any thread. The module's rules for its entries are
// kept by the tree lock (TreeLock): a folder is enumerated by one thread at a time; a listing
// that destroys entries (a folder listed again, Refresh, which removes departed servers' folders)
// holds the tree alone, while first listings, which destroy nothing, and the clones that open
// files hold it shared, so that a slow first listing keeps no other folder or file waiting.
// One listing at a time is underway (the module browses one folder at a time anyway), so that
// the trace lines a listing reads are its own. mutex_ guards the table; it is never held while
// the module is called. Lock order: listLock_, then the tree lock, then mutex_.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/module.h"
#include "host/volume.h"
#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

using Deadline = std::chrono::steady_clock::time_point;

// A node's number; the volume root is kRootNode, and 0 is none (the root's parent). Numbers
// are never given twice while mounted.
using NodeNumber = uint64_t;
constexpr NodeNumber kRootNode = 1;

// Folders and items listed at most, in all: a bound on the memory of the mount and the
// module's entries (about 2 KiB each), against servers whose folders never end. A folder is
// not listed while the table holds that many already: it fails with ENOMEM.
constexpr size_t kMaxListedEntries = 250000;

// A node as the kernel sees it.
struct NodeInfo {
  bool folder = true;
  int64_t size = 0;  // 0 also when the server gave none (knownSize false)
  bool knownSize = false;
};

// One child in a snapshot of a folder's listing.
struct ListedChild {
  std::string name;
  NodeNumber node;
  bool folder;
};

// Lets many hold it shared, and one alone; one that waits to hold it alone goes before those
// that come later to hold it shared.
class TreeLock {
 public:
  // false when the deadline passed first.
  bool LockShared(Deadline deadline);
  void UnlockShared();
  bool TryLockAlone();
  bool LockAlone(Deadline deadline);
  void UnlockAlone();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int shared_ = 0;
  int waitingAlone_ = 0;
  bool alone_ = false;
};

// A folder that the module announced as changed, with the names its children had: what the
// kernel must forget too.
struct StaleFolder {
  NodeNumber folder = 0;
  std::vector<std::string> names;
};

class FolderObserver;
struct MountNode;

class MountNodes {
 public:
  // Holds the root; the volume must outlive the table. fixedTime: every node's time.
  MountNodes(Volume& volume, time_t fixedTime);
  ~MountNodes();
  MountNodes(const MountNodes&) = delete;
  MountNodes& operator=(const MountNodes&) = delete;

  // Applies Refresh, unless the tree is busy and tryOnly: false then, and nothing happened.
  // Folders the module announced as changed are listed again when next asked for (the root at
  // once); they are added to *stale.
  bool Refresh(bool tryOnly, std::vector<StaleFolder>* stale);

  // A known node's attributes, at once: false when the number is unknown.
  bool Info(NodeNumber node, NodeInfo* info) const;
  time_t Time() const { return fixedTime_; }

  // The child of that name in the folder, listed first where needed: 0 with its number and
  // attributes (and one lookup more counted for it: a caller whose answer cannot reach the
  // kernel any more takes it back with Forget), ENOENT, ENOTDIR, EIO (the listing failed),
  // ENOMEM (kMaxListedEntries) or ETIMEDOUT (the deadline passed first).
  int Lookup(NodeNumber parent, const std::string& name, Deadline deadline, NodeNumber* child,
             NodeInfo* info);
  // The kernel forgot count lookups of the node.
  void Forget(NodeNumber node, uint64_t count);
  // One more lookup of a node the caller holds (a readdirplus entry): false when unknown.
  bool CountLookup(NodeNumber node);

  // The folder's children, listed first where needed, in name order; errors as Lookup's.
  int Children(NodeNumber folder, Deadline deadline,
               std::shared_ptr<const std::vector<ListedChild>>* children);

  // A copy of the item's entry that the caller owns, so that it outlives any listing: 0,
  // EISDIR, or an error as Lookup's.
  int CloneItem(NodeNumber item, Deadline deadline,
                std::unique_ptr<FileSystemEntry, ObjectDeleter>* clone);

  // Nodes in the table, for tests of the bound.
  size_t Count() const;

 private:
  // The node, or null; mutex_ held.
  MountNode* Find(NodeNumber node) const;
  // Lists the folder and, first, the folders on its path whose entries went with a listing
  // that destroyed them; deadline bounds the waits. 0 or an errno value.
  int EnsureListed(NodeNumber folder, Deadline deadline);
  int EnsureValid(NodeNumber node, Deadline deadline);
  // One listing of the folder: under listLock_ and the tree lock (alone when it destroys
  // entries). 0 or an errno value.
  int List(NodeNumber folder, Deadline deadline);
  // The listing itself, the tree lock held (alone when the folder was enumerated before, or
  // invalidateFirst is false because the caller has dealt with its children already).
  int ListHeld(NodeNumber folder, bool invalidateFirst);
  // Forgets the folder's children and everything below them: their entries are gone or about
  // to be; mutex_ and the tree alone held, or the folder never enumerated.
  void Invalidate(MountNode& folder);
  // The child is named by no current listing any more: invalid, with everything below it,
  // and dropped when the kernel does not hold it; mutex_ held.
  void Unname(MountNode* child);
  void Detach(MountNode& node);
  // Drops the node when neither the kernel nor a listing holds it; mutex_ held.
  void DropIfUnused(MountNode* node);
  // The tree lock for one use of an entry: shared, or alone; false at the deadline.
  bool LockTree(bool alone, Deadline deadline);

  Volume& volume_;
  const time_t fixedTime_;
  TreeLock listLock_;  // held alone only: a lock with a deadline
  TreeLock tree_;
  mutable std::mutex mutex_;
  std::unordered_map<NodeNumber, std::unique_ptr<MountNode>> nodes_;  // guarded by mutex_
  NodeNumber next_ = kRootNode;                                       // guarded by mutex_
  size_t listedEntries_ = 0;                                          // guarded by mutex_
};

}  // namespace host
}  // namespace lumenhall
