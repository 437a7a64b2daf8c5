#include "directory/process_network_root.h"

#include "directory/network_root.h"
#include "directory/network_root_lock.h"
#include "directory/root_folder_handle.h"

namespace lumenhall {

namespace {

// The published root and its handle; guarded by NetworkRootLock.
NetworkRoot* currentRoot = nullptr;
RootFolderHandle* currentHandle = nullptr;

}  // namespace

NetworkRoot* AcquireNetworkRoot(MediaServerNetwork& network) {
  ScopedSection locked(NetworkRootLock);
  if (currentRoot != nullptr && currentHandle != nullptr) {
    currentHandle->AddReference();
  } else if (currentRoot != nullptr) {
    // The root outlived its last volume through a host's clone of the handle:
    // it is taken up again rather than started a second time.
    currentRoot->AddReference();
    currentHandle = new RootFolderHandle(currentRoot);
  } else {
    currentRoot = new NetworkRoot(network, BrowseAnswerWaitFromEnvironment());
    currentHandle = new RootFolderHandle(currentRoot);  // takes the root's first reference
  }
  return currentRoot;
}

void ReleaseNetworkRoot() {
  ScopedSection locked(NetworkRootLock);
  RootFolderHandle* handle = currentHandle;
  if (handle == nullptr) return;
  // The last volume's release destroys the handle; never leave it published.
  if (handle->ReferenceCount() <= 1) currentHandle = nullptr;
  handle->ReleaseReference();
}

FileSystemEntry* CurrentRootFolderHandle() {
  ScopedSection locked(NetworkRootLock);
  return currentHandle;
}

void UnpublishNetworkRoot(NetworkRoot* root) {
  ScopedSection locked(NetworkRootLock);
  if (currentRoot != root) return;
  currentRoot = nullptr;
  currentHandle = nullptr;
}

}  // namespace lumenhall
