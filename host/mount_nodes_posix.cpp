#include <errno.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "host/extension.h"
#include "host/mount_nodes.h"
#include "host/properties.h"
#include "platform/ascii.h"

namespace lumenhall {
namespace host {

// Notes what an entry's notification source tells. OnNotify may come from
// any thread of the module, so the flags are atomic; the serving thread reads them.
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

namespace {

// "." and ".." name the folder itself and its parent in every file system.
std::string FileName(const std::string& writtenName) {
  if (writtenName == ".") return "%2E";
  if (writtenName == "..") return "%2E%2E";
  return writtenName;
}

time_t Seconds(FileSystemEntry* entry, int32_t (FileSystemEntry::*get)(EntryTime*),
               time_t fallback) {
  EntryTime record{};
  if ((entry->*get)(&record) != kEntrySuccess) return fallback;
  std::tm broken{};
  broken.tm_year = record.year - 1900;
  broken.tm_mon = record.month - 1;
  broken.tm_mday = record.day;
  broken.tm_hour = record.hour;
  broken.tm_min = record.minute;
  broken.tm_sec = record.second;
  broken.tm_isdst = record.daylight > 0 ? 1 : (record.daylight == 0 ? 0 : -1);
  time_t seconds = std::mktime(&broken);
  return seconds == static_cast<time_t>(-1) ? fallback : seconds;
}

}  // namespace

MountNodes::MountNodes(Volume& volume) : volume_(volume), started_(std::time(nullptr)) {
  MountNode root;
  root.valid = true;
  root.entry = volume.Root();
  root.modified = root.created = started_;
  nodes_.push_back(std::move(root));
}

MountNodes::~MountNodes() {
  for (MountNode& node : nodes_) Detach(node);
}

std::vector<StaleFolder> MountNodes::Refresh() {
  volume_.Refresh();
  volume_.Trace().ShowNewLines();
  std::vector<StaleFolder> stale;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    MountNode& node = nodes_[i];
    if (node.observer == nullptr || !node.observer->TakeChanged()) continue;
    StaleFolder folder;
    folder.folder = Number(i);
    for (NodeNumber child : node.children) folder.names.push_back(At(child).name);
    Unlist(Number(i));
    stale.push_back(std::move(folder));
  }
  return stale;
}

bool MountNodes::Known(NodeNumber node) const {
  return node >= kRootNode && node - kRootNode < nodes_.size();
}

const MountNode& MountNodes::At(NodeNumber node) const {
  return nodes_[node - kRootNode];
}

void MountNodes::Detach(MountNode& node) {
  if (node.source != nullptr && !node.observer->Gone()) node.source->Detach(node.observer.get());
  node.source = nullptr;
  node.observer.reset();
}

void MountNodes::Unlist(NodeNumber folder) {
  MountNode& node = NodeAt(folder);
  Detach(node);
  node.listed = false;
  std::vector<NodeNumber> children;
  children.swap(node.children);
  for (NodeNumber child : children) {
    Unlist(child);
    NodeAt(child).valid = false;
    NodeAt(child).entry = nullptr;
  }
}

int MountNodes::EnsureValid(NodeNumber node) {
  if (!Known(node)) return ENOENT;
  if (At(node).valid) return 0;
  NodeNumber parent = At(node).parent;
  if (parent == 0) return ENOENT;
  int error = EnsureListed(parent);
  if (error != 0) return error;
  return At(node).valid ? 0 : ENOENT;
}

int MountNodes::EnsureListed(NodeNumber node) {
  int error = EnsureValid(node);
  if (error != 0) return error;
  if (!At(node).folder) return ENOTDIR;
  if (At(node).listed) return 0;
  return List(node);
}

int MountNodes::List(NodeNumber number) {
  Unlist(number);
  Listing listing = volume_.List(At(number).entry);
  volume_.Trace().ShowNewLines();
  if (!listing.failure.empty() && listing.children.empty()) return EIO;
  // File names: the written names, items with their extension where that
  // takes no other child's name.
  std::set<std::string> taken;
  for (const Child& child : listing.children) taken.insert(FileName(child.name));
  std::vector<std::pair<std::string, const Child*>> named;
  for (const Child& child : listing.children) {
    std::string name = FileName(child.name);
    if (!child.folder) {
      std::string extended = WithExtension(name, ItemExtension(child.entry));
      if (extended != name && taken.insert(extended).second) name = extended;
    }
    named.emplace_back(name, &child);
  }
  std::sort(named.begin(), named.end());
  std::vector<NodeNumber> children;
  for (const auto& [name, child] : named) {
    NodeNumber childNumber = NodeFor(number, name);
    MountNode& node = NodeAt(childNumber);
    node.folder = child->folder;
    node.entry = child->entry;
    node.valid = true;
    node.modified = Seconds(child->entry, &FileSystemEntry::GetModifiedTime, started_);
    node.created = Seconds(child->entry, &FileSystemEntry::GetCreatedTime, node.modified);
    node.size = 0;
    node.knownSize = false;
    if (!child->folder) {
      uint64_t size = 0;
      if (ParseDecimal(TrimSpace(FirstSetProperty(child->entry, kPropertySize)), INT64_MAX,
                       &size)) {
        node.size = static_cast<int64_t>(size);
      } else {
        node.size = std::max<int64_t>(child->entry->GetContentLength(), 0);
      }
      node.knownSize = node.size > 0;
    }
    children.push_back(childNumber);
  }
  MountNode& folder = NodeAt(number);
  folder.children = std::move(children);
  folder.listed = true;
  // From now on a change the module announces makes the folder listed again.
  auto* source = static_cast<NotificationSourceInterface*>(
      folder.entry->FindComponent(kNotificationSourceId));
  if (source != nullptr) {
    folder.observer = std::make_unique<FolderObserver>();
    const int32_t filter[] = {kChildrenChanged, kNotificationType5, 0};
    if (source->Attach(folder.observer.get(), filter) != 0) {
      folder.source = source;
    } else {
      folder.observer.reset();
    }
  }
  return 0;
}

NodeNumber MountNodes::NodeFor(NodeNumber parent, const std::string& name) {
  auto key = std::make_pair(parent, name);
  auto found = byName_.find(key);
  if (found != byName_.end()) return found->second;
  MountNode node;
  node.parent = parent;
  node.name = name;
  nodes_.push_back(std::move(node));
  NodeNumber number = Number(nodes_.size() - 1);
  byName_.emplace(key, number);
  return number;
}

}  // namespace host
}  // namespace lumenhall
