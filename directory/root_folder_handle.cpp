/*
 * Keeps the root's reference count in step with its handles: a cloned or made handle adds one
 * reference, and its destructor drops it, under NetworkRootLock.
 */
#include "directory/root_folder_handle.h"

#include "directory/network_root_lock.h"

namespace lumenhall {

RootFolderHandle::RootFolderHandle(RefCountedEntry* root)
    : ForwardingEntry(root, false), root_(root) {}

RootFolderHandle::RootFolderHandle(const RootFolderHandle& other, bool deep)
    : ForwardingEntry(other, deep), root_(other.root_) {}

RootFolderHandle::~RootFolderHandle() {
  // ReleaseNetworkRoot already holds this lock when the last volume goes, so the same thread
  // enters it again here.
  ScopedSection locked(NetworkRootLock);
  root_->ReleaseReference();
}

FileSystemEntry* RootFolderHandle::Clone() {
  ScopedSection locked(NetworkRootLock);
  auto* clone = new RootFolderHandle(*this, false);
  root_->AddReference();
  return clone;
}

FileSystemEntry* RootFolderHandle::MakeHandle(RefCountedEntry* entry) {
  ScopedSection locked(NetworkRootLock);
  entry->AddReference();
  return new RootFolderHandle(entry);
}

}  // namespace lumenhall
