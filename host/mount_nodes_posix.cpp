#include <errno.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

#include "host/child_file_names.h"
#include "host/file_name_limit.h"
#include "host/mount_nodes.h"
#include "host/names.h"
#include "host/properties.h"
#include "platform/ascii.h"

namespace lumenhall {
namespace host {

// Notes what an entry's notification source tells. OnNotify may come from any thread of the
// module, so the flags are atomic; the table reads them under the tree lock.
class FolderObserver final : public NotificationObserver {
 public:
  void OnNotify(Notification* notification, FileSystemEntry*) override {
    int32_t type = notification->GetType();
    if (type == kChildrenChanged || type == kNotificationType5) changed_ = true;
    if (type == kSourceDestroyed) gone_ = true;
  }
  bool TakeChanged() { return changed_.exchange(false); }
  bool Gone() const { return gone_; }

 private:
  std::atomic<bool> changed_{false};
  std::atomic<bool> gone_{false};
};

struct MountNode {
  NodeNumber number = 0;
  NodeNumber parent = 0;
  std::string name;
  NodeInfo info;
  // The module's entry, while valid: a listing that destroys it (of a folder above, or a
  // departure) ends that first.
  bool valid = false;
  FileSystemEntry* entry = nullptr;
  bool inListing = false;  // its parent's current listing names it
  uint64_t lookups = 0;    // what the kernel holds
  // Folders.
  bool enumerated = false;  // listed before: listing it again destroys its old children
  bool listed = false;      // children hold the current listing
  bool stale = false;       // the module announced a change: list again when next asked for
  std::shared_ptr<const std::vector<ListedChild>> children;
  std::unordered_map<std::string, NodeNumber> byName;  // every child node the table holds
  NotificationSourceInterface* source = nullptr;       // attached while listed
  std::unique_ptr<FolderObserver> observer;
};

namespace {

int64_t ItemSize(FileSystemEntry* entry) {
  uint64_t size = 0;
  if (ParseDecimal(TrimSpace(FirstSetProperty(entry, kPropertySize)), INT64_MAX, &size)) {
    return static_cast<int64_t>(size);
  }
  return std::max<int64_t>(entry->GetContentLength(), 0);
}

// A child as the table will hold it.
struct NamedChild {
  std::string name;
  FileSystemEntry* entry;
  NodeInfo info;
};

// File names for the listing's children: the written names, items with their extension where
// that takes no other child's name, each cut to what a file system holds; sorted by name.
std::vector<NamedChild> FileNames(const Listing& listing) {
  std::vector<std::string> names = ChildFileNames(listing.children);
  std::vector<NamedChild> named;
  named.reserve(listing.children.size());
  for (size_t i = 0; i < listing.children.size(); ++i) {
    const Child& child = listing.children[i];
    if (names[i].empty()) continue;  // its cut name is another child's
    NodeInfo info;
    info.folder = child.folder;
    if (!child.folder) {
      info.size = ItemSize(child.entry);
      info.knownSize = info.size > 0;
    }
    named.push_back({std::move(names[i]), child.entry, info});
  }
  std::sort(named.begin(), named.end(),
            [](const NamedChild& a, const NamedChild& b) { return a.name < b.name; });
  return named;
}

}  // namespace

bool TreeLock::LockShared(Deadline deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_until(lock, deadline, [this] { return !alone_ && waitingAlone_ == 0; })) {
    return false;
  }
  ++shared_;
  return true;
}

void TreeLock::UnlockShared() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--shared_ == 0) changed_.notify_all();
}

bool TreeLock::TryLockAlone() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (alone_ || shared_ > 0) return false;
  alone_ = true;
  return true;
}

bool TreeLock::LockAlone(Deadline deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waitingAlone_;
  bool got = changed_.wait_until(lock, deadline, [this] { return !alone_ && shared_ == 0; });
  --waitingAlone_;
  if (got) alone_ = true;
  changed_.notify_all();  // sharers that waited behind this one may go on
  return got;
}

void TreeLock::UnlockAlone() {
  std::lock_guard<std::mutex> lock(mutex_);
  alone_ = false;
  changed_.notify_all();
}

MountNodes::MountNodes(Volume& volume, time_t fixedTime) : volume_(volume), fixedTime_(fixedTime) {
  auto root = std::make_unique<MountNode>();
  root->number = kRootNode;
  root->valid = true;
  root->entry = volume.Root();
  root->inListing = true;  // never dropped
  nodes_.emplace(kRootNode, std::move(root));
  next_ = kRootNode + 1;
}

MountNodes::~MountNodes() {
  for (auto& [number, node] : nodes_) Detach(*node);
}

size_t MountNodes::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nodes_.size();
}

MountNode* MountNodes::Find(NodeNumber node) const {
  auto found = nodes_.find(node);
  return found != nodes_.end() ? found->second.get() : nullptr;
}

bool MountNodes::Info(NodeNumber node, NodeInfo* info) const {
  std::lock_guard<std::mutex> lock(mutex_);
  MountNode* found = Find(node);
  if (found == nullptr) return false;
  *info = found->info;
  return true;
}

bool MountNodes::LockTree(bool alone, Deadline deadline) {
  return alone ? tree_.LockAlone(deadline) : tree_.LockShared(deadline);
}

void MountNodes::Detach(MountNode& node) {
  if (node.source != nullptr && !node.observer->Gone()) node.source->Detach(node.observer.get());
  node.source = nullptr;
  node.observer.reset();
}

void MountNodes::DropIfUnused(MountNode* node) {
  while (node != nullptr && node->number != kRootNode && node->lookups == 0 && !node->inListing &&
         node->byName.empty()) {
    Detach(*node);
    MountNode* parent = Find(node->parent);
    NodeNumber number = node->number;
    if (parent != nullptr) {
      auto named = parent->byName.find(node->name);
      if (named != parent->byName.end() && named->second == number) parent->byName.erase(named);
    }
    nodes_.erase(number);
    node = parent;
  }
}

void MountNodes::Invalidate(MountNode& folder) {
  Detach(folder);
  folder.listed = false;
  folder.children.reset();
  std::vector<NodeNumber> children;
  for (const auto& [name, number] : folder.byName) children.push_back(number);
  for (NodeNumber number : children) {
    if (MountNode* child = Find(number)) Unname(child);
  }
}

void MountNodes::Unname(MountNode* child) {
  Invalidate(*child);
  child->valid = false;
  child->entry = nullptr;
  child->enumerated = false;
  if (child->inListing) --listedEntries_;
  child->inListing = false;
  DropIfUnused(child);
}

bool MountNodes::Refresh(bool tryOnly, std::vector<StaleFolder>* stale) {
  if (tryOnly ? !tree_.TryLockAlone() : !tree_.LockAlone(Deadline::max())) return false;
  volume_.Refresh();
  bool rootChanged = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Folders the module destroyed (a departed server's, with everything below): their
    // entries are gone, so are those of their children.
    std::vector<MountNode*> gone;
    for (auto& [number, node] : nodes_) {
      if (node->observer == nullptr) continue;
      if (node->observer->Gone()) {
        gone.push_back(node.get());
      } else if (node->observer->TakeChanged()) {
        if (number == kRootNode) {
          rootChanged = true;
        } else {
          node->stale = true;
        }
        StaleFolder folder;
        folder.folder = number;
        for (const auto& [name, child] : node->byName) folder.names.push_back(name);
        stale->push_back(std::move(folder));
      }
    }
    for (MountNode* node : gone) {
      if (Find(node->number) == nullptr) continue;  // dropped with a folder above
      Invalidate(*node);
      node->valid = node->number == kRootNode;
      node->entry = node->valid ? node->entry : nullptr;
      node->enumerated = false;
    }
  }
  // The server list changed: the root is listed again at once, on this thread, so that no
  // request waits for it.
  if (rootChanged) ListHeld(kRootNode, false);
  tree_.UnlockAlone();
  return true;
}

int MountNodes::EnsureValid(NodeNumber number, Deadline deadline) {
  for (int round = 0; round < 64; ++round) {
    NodeNumber parent;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      MountNode* node = Find(number);
      if (node == nullptr) return ENOENT;
      if (node->valid) return 0;
      parent = node->parent;
      if (parent == 0) return ENOENT;
    }
    int error = EnsureListed(parent, deadline);
    if (error != 0) return error;
    std::lock_guard<std::mutex> lock(mutex_);
    MountNode* node = Find(number);
    if (node == nullptr || !node->inListing) return ENOENT;
    if (node->valid) return 0;
    // Invalidated again since: once more.
  }
  return EIO;
}

int MountNodes::EnsureListed(NodeNumber folder, Deadline deadline) {
  for (int round = 0; round < 64; ++round) {
    int error = EnsureValid(folder, deadline);
    if (error != 0) return error;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      MountNode* node = Find(folder);
      if (node == nullptr) return ENOENT;
      if (!node->info.folder) return ENOTDIR;
      if (node->listed && !node->stale) return 0;
    }
    error = List(folder, deadline);
    if (error != EAGAIN) return error;
  }
  return EIO;
}

int MountNodes::List(NodeNumber folder, Deadline deadline) {
  if (!listLock_.LockAlone(deadline)) return ETIMEDOUT;
  struct Unlock {
    TreeLock& lock;
    ~Unlock() { lock.UnlockAlone(); }
  } unlock{listLock_};
  bool alone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    MountNode* node = Find(folder);
    if (node == nullptr) return ENOENT;
    if (node->listed && !node->stale) return 0;  // listed meanwhile
    if (!node->valid) return EAGAIN;
    if (listedEntries_ >= kMaxListedEntries) return ENOMEM;
    // The root's children are the servers' folders, which only Refresh destroys.
    alone = node->enumerated && folder != kRootNode;
  }
  if (!LockTree(alone, deadline)) return ETIMEDOUT;
  int error = ListHeld(folder, alone);
  if (alone) {
    tree_.UnlockAlone();
  } else {
    tree_.UnlockShared();
  }
  return error;
}

int MountNodes::ListHeld(NodeNumber folder, bool invalidateFirst) {
  FileSystemEntry* entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    MountNode* node = Find(folder);
    if (node == nullptr) return ENOENT;
    if (!node->valid) return EAGAIN;  // invalidated by a Refresh before the tree was ours
    if (invalidateFirst) Invalidate(*node);
    Detach(*node);
    entry = node->entry;
    node->enumerated = true;
  }
  Listing listing = volume_.List(entry);
  bool failed = !listing.failure.empty() && listing.children.empty();
  std::vector<NamedChild> named;
  if (!failed) named = FileNames(listing);
  std::vector<std::string> twins;  // server folders that listing the root enumerated
  if (folder == kRootNode) {
    for (const Child& child : listing.children) {
      if (child.name != child.baseName) twins.push_back(FitFileName(FileName(child.name)));
    }
  }
  // From now on a change the module announces makes the folder listed again.
  std::unique_ptr<FolderObserver> observer;
  auto* source =
      static_cast<NotificationSourceInterface*>(entry->FindComponent(kNotificationSourceId));
  if (!failed && source != nullptr) {
    observer = std::make_unique<FolderObserver>();
    const int32_t filter[] = {kChildrenChanged, kNotificationType5, 0};
    if (source->Attach(observer.get(), filter) == 0) observer.reset();
  }

  std::lock_guard<std::mutex> lock(mutex_);
  MountNode* node = Find(folder);
  if (node == nullptr) {
    if (observer != nullptr) source->Detach(observer.get());
    return ENOENT;
  }
  if (failed) return EIO;  // not listed: the next request lists again
  auto children = std::make_shared<std::vector<ListedChild>>();
  children->reserve(named.size());
  std::set<NodeNumber> current;
  for (NamedChild& child : named) {
    NodeNumber& number = node->byName[child.name];
    MountNode* known = number != 0 ? Find(number) : nullptr;
    if (known != nullptr && known->info.folder != child.info.folder) {
      // Another kind of entry under a name the kernel may still hold: a node of its own.
      known->parent = 0;  // no parent's name points at it any more
      Unname(known);
      known = nullptr;
    }
    if (known == nullptr) {
      auto fresh = std::make_unique<MountNode>();
      fresh->number = next_++;
      fresh->parent = folder;
      fresh->name = child.name;
      number = fresh->number;
      known = fresh.get();
      nodes_.emplace(number, std::move(fresh));
    }
    if (!known->inListing) ++listedEntries_;
    known->inListing = true;
    known->valid = true;
    known->entry = child.entry;
    known->info = child.info;
    current.insert(number);
    children->push_back({child.name, number, child.info.folder});
  }
  // Children of an earlier listing that this one does not name.
  std::vector<NodeNumber> left;
  for (const auto& [name, number] : node->byName) {
    if (current.count(number) == 0) left.push_back(number);
  }
  for (NodeNumber number : left) {
    if (MountNode* child = Find(number)) Unname(child);
  }
  for (const std::string& twin : twins) {
    auto named = node->byName.find(twin);
    MountNode* server = named != node->byName.end() ? Find(named->second) : nullptr;
    if (server != nullptr && server->listed) {
      Invalidate(*server);
      server->enumerated = true;
    }
  }
  node->children = std::move(children);
  node->listed = true;
  node->stale = false;
  node->source = observer != nullptr ? source : nullptr;
  node->observer = std::move(observer);
  return 0;
}

int MountNodes::Lookup(NodeNumber parent, const std::string& name, Deadline deadline,
                       NodeNumber* child, NodeInfo* info) {
  int error = EnsureListed(parent, deadline);
  if (error != 0) return error;
  std::lock_guard<std::mutex> lock(mutex_);
  MountNode* folder = Find(parent);
  if (folder == nullptr) return ENOENT;
  auto named = folder->byName.find(name);
  MountNode* found = named != folder->byName.end() ? Find(named->second) : nullptr;
  if (found == nullptr || !found->inListing) return ENOENT;
  ++found->lookups;
  *child = found->number;
  *info = found->info;
  return 0;
}

bool MountNodes::CountLookup(NodeNumber node) {
  std::lock_guard<std::mutex> lock(mutex_);
  MountNode* found = Find(node);
  if (found == nullptr) return false;
  ++found->lookups;
  return true;
}

void MountNodes::Forget(NodeNumber node, uint64_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  MountNode* found = Find(node);
  if (found == nullptr) return;
  found->lookups -= std::min(count, found->lookups);
  DropIfUnused(found);
}

int MountNodes::Children(NodeNumber folder, Deadline deadline,
                         std::shared_ptr<const std::vector<ListedChild>>* children) {
  int error = EnsureListed(folder, deadline);
  if (error != 0) return error;
  std::lock_guard<std::mutex> lock(mutex_);
  MountNode* node = Find(folder);
  if (node == nullptr || node->children == nullptr) return EIO;
  *children = node->children;
  return 0;
}

int MountNodes::CloneItem(NodeNumber item, Deadline deadline,
                          std::unique_ptr<FileSystemEntry, ObjectDeleter>* clone) {
  for (int round = 0; round < 64; ++round) {
    int error = EnsureValid(item, deadline);
    if (error != 0) return error;
    if (!tree_.LockShared(deadline)) return ETIMEDOUT;
    FileSystemEntry* entry = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      MountNode* node = Find(item);
      if (node == nullptr)
        error = ENOENT;
      else if (node->info.folder)
        error = EISDIR;
      else if (node->valid)
        entry = node->entry;
    }
    if (entry != nullptr) clone->reset(entry->Clone());
    tree_.UnlockShared();
    if (error != 0) return error;
    if (entry != nullptr) return *clone != nullptr ? 0 : EIO;
    // Invalidated between the two: once more.
  }
  return EIO;
}

}  // namespace host
}  // namespace lumenhall
