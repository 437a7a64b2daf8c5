// The entry through which hosts see the network root: a counted forwarding
// entry that does not own the root but holds one reference on it.
#pragma once

#include "framework/forwarding_entry.h"

namespace lumenhall {

class NetworkRoot;

// Every operation forwards to the root; the root's ChildrenChanged notices are
// relayed to the handle's own observers. The published handle's own count is
// the number of volumes that hold the root; each clone or made handle holds a
// reference on the root of its own, so the root lives until the last of them.
// Taking and dropping root references is serialised by NetworkRootLock, which
// Clone, MakeHandle and the destructor take themselves.
//
// Not final, so that a test can derive a probe that shows where its table ends.
class RootFolderHandle : public ForwardingEntry {
 public:
  // Over root without taking a reference: the creator hands over one it holds.
  explicit RootFolderHandle(RefCountedEntry* root);
  RootFolderHandle(const RootFolderHandle&) = delete;
  RootFolderHandle& operator=(const RootFolderHandle&) = delete;
  // Drops the reference on the root first (the root goes with its last one).
  ~RootFolderHandle();
  LUMENHALL_HOST_DESTRUCTOR(RootFolderHandle)

  // A new handle sharing the root (not owning it), with a reference of its own.
  FileSystemEntry* Clone() override;
  // The one slot the handle adds after ForwardingEntry's: a new handle over
  // entry, which gets one more reference; this object plays no part.
  virtual FileSystemEntry* MakeHandle(RefCountedEntry* entry);

 private:
  // A copy without depth: shares other's root.
  RootFolderHandle(const RootFolderHandle& other, bool deep);

  RefCountedEntry* const root_;
};

}  // namespace lumenhall
