// An observer that remembers which entries it is attached to.
#pragma once

#include <set>

#include "lumenhall/host.h"

namespace lumenhall {

// Keeps the set of entries whose sources have this observer attached, from the
// notifications it receives: kObserverAttached adds the sender,
// kObserverDetached and kSourceDestroyed take it out. So the set never holds a
// destroyed entry, and the destructor can detach from every entry still
// watched. Derived classes override OnNotify and call this version first.
// The observer does not own the entries. One thread at a time; no locks.
class ObserverBase : public NotificationObserver {
 public:
  ObserverBase(const ObserverBase&) = delete;
  ObserverBase& operator=(const ObserverBase&) = delete;
  ~ObserverBase();
  LUMENHALL_HOST_DESTRUCTOR(ObserverBase)

  void OnNotify(Notification* notification, FileSystemEntry* sender) override;

  // Read by the tests, to show the set follows attach, detach and destruction.
  const std::set<FileSystemEntry*>& Watched() const { return watched_; }

 protected:
  ObserverBase() = default;

 private:
  std::set<FileSystemEntry*> watched_;
};

}  // namespace lumenhall
