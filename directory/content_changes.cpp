/*
 * Merges content notices per server under a lock and later matches them against a folder tree.
 * Push folds each notice into its server's entry, Take hands over the whole map and leaves the
 * queue empty, and FoldersToTell turns one such entry into a list of folders. Both tree functions
 * share one depth-first walk, which their visitor ends by returning false.
 */
#include "directory/content_changes.h"

#include "entries/media_folder_entry.h"
#include "text/conversions.h"

namespace lumenhall {

namespace {

std::u16string Utf16(const std::string& text) {
  WideString wide = WideFromNarrow(kCodePageUtf8, text.c_str());
  return std::u16string(wide.Text(), wide.Length());
}

// Depth first, children before their folder; folders only (items have no children to list).
template <typename Visit>
bool WalkFolders(MediaFolderEntry* folder, int depth, Visit& visit) {
  // The tree is bounded by what populates build; the depth bound only guards the stack.
  constexpr int kMaxWalkDepth = 256;
  // A folder at depth 256 is still visited itself, but nothing below it is.
  if (depth < kMaxWalkDepth) {
    for (FileSystemEntry* child : folder->Children()) {
      auto* childFolder = dynamic_cast<MediaFolderEntry*>(child);
      // A false from the visitor passes up through every level, so the folders above are not
      // visited either.
      if (childFolder != nullptr && !WalkFolders(childFolder, depth + 1, visit)) return false;
    }
  }
  return visit(folder);
}

}  // namespace

void ContentChangeQueue::Push(const ContentNotice& notice) {
  std::u16string udn = Utf16(notice.udn);
  std::vector<std::u16string> containers;
  if (!notice.everything) {
    for (const std::string& id : notice.containers) containers.push_back(Utf16(id));
  }
  ScopedSection locked(lock_);
  PendingContent& pending = pending_[udn];
  if (pending.everything) return;
  if (notice.everything) {
    pending.everything = true;
    pending.containers.clear();
    return;
  }
  for (std::u16string& id : containers) {
    pending.containers.insert(std::move(id));
    // Checked after the insert into a set, so repeated ids do not count: 1024 distinct ids stay
    // listed, the 1025th makes it everything.
    if (pending.containers.size() > kMaxQueuedContainers) {
      pending.everything = true;
      pending.containers.clear();
      return;
    }
  }
}

std::map<std::u16string, PendingContent> ContentChangeQueue::Take() {
  std::map<std::u16string, PendingContent> taken;
  ScopedSection locked(lock_);
  taken.swap(pending_);
  return taken;
}

void ContentChangeQueue::Clear() {
  ScopedSection locked(lock_);
  pending_.clear();
}

std::vector<MediaFolderEntry*> FoldersToTell(MediaFolderEntry* top, const PendingContent& change) {
  std::vector<MediaFolderEntry*> folders;
  auto visit = [&](MediaFolderEntry* folder) {
    // True only means go on: the folders above may still be observed.
    if (!folder->HasObservers()) return true;
    if (!change.everything) {
      const SharedText* id = folder->Record().GetObjectId();
      if (change.containers.count(std::u16string(id->Text(), id->Length())) == 0) return true;
    }
    folders.push_back(folder);
    return true;
  };
  WalkFolders(top, 0, visit);
  return folders;
}

bool HasObservedFolder(MediaFolderEntry* top) {
  bool found = false;
  auto visit = [&](MediaFolderEntry* folder) {
    // Overwritten at each folder; the walk stops at the first true, so that value stays.
    found = folder->HasObservers();
    return !found;
  };
  WalkFolders(top, 0, visit);
  return found;
}

}  // namespace lumenhall
