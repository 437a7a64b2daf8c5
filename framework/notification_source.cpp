#include "framework/notification_source.h"

#include "framework/typed_notification.h"

namespace lumenhall {

namespace {

// Calls an observer, which may be the host's own object, laid out by the host's compiler (or by
// hand, in C) and carrying none of this module's type information: the sanitizer's check of a
// call's dynamic type (vptr) cannot apply to it, and the module relies on nothing but its table.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize("vptr")))
#endif
void Tell(NotificationObserver* observer, Notification* notification, FileSystemEntry* sender) {
  observer->OnNotify(notification, sender);
}

}  // namespace

NotificationSource::NotificationSource(FileSystemEntry* owner, const int32_t* published)
    : owner_(owner), ownPublished_(new TypeList(published)), published_(ownPublished_.get()) {}

NotificationSource::NotificationSource(FileSystemEntry* owner, const TypeList& sharedPublished)
    : owner_(owner), published_(&sharedPublished) {}

NotificationSource::~NotificationSource() {
  if (owner_ == nullptr) return;
  TypedNotification notice(kSourceDestroyed);
  Deliver(&notice, false);
}

int32_t NotificationSource::Attach(NotificationObserver* observer, const int32_t* filter) {
  if (owner_ == nullptr) return 0;
  if (!observers_.emplace(observer, TypeList(filter)).second) return 0;
  TypedNotification notice(kObserverAttached);
  Tell(observer, &notice, owner_);
  return 1;
}

int32_t NotificationSource::Detach(NotificationObserver* observer) {
  if (observers_.erase(observer) == 0) return 0;
  TypedNotification notice(kObserverDetached);
  Tell(observer, &notice, owner_);
  return 1;
}

void NotificationSource::Broadcast(Notification* notification) {
  if (owner_ == nullptr) return;
  if (!published_->Contains(notification->GetType())) return;
  Deliver(notification, true);
}

void NotificationSource::Deliver(Notification* notification, bool filtered) {
  const int32_t type = notification->GetType();
  const std::map<NotificationObserver*, TypeList> snapshot = observers_;
  for (const auto& [observer, filter] : snapshot) {
    if (filtered && filter.Length() > 0 && !filter.Contains(type)) continue;
    // Re-read after every call: an earlier observer may have detached this one.
    if (observers_.count(observer) == 0) continue;
    Tell(observer, notification, owner_);
  }
}

}  // namespace lumenhall
