#include "framework/observer_base.h"

namespace lumenhall {

ObserverBase::~ObserverBase() {
  while (!watched_.empty()) {
    FileSystemEntry* entry = *watched_.begin();
    auto* source =
        static_cast<NotificationSourceInterface*>(entry->FindComponent(kNotificationSourceId));
    // The source answers with kObserverDetached, which takes the entry out.
    if (source != nullptr) source->Detach(this);
    // Without a source, or when it did not know us, take the entry out here so
    // that the loop always ends.
    watched_.erase(entry);
  }
}

void ObserverBase::OnNotify(Notification* notification, FileSystemEntry* sender) {
  switch (notification->GetType()) {
    case kSourceDestroyed:
    case kObserverDetached:
      watched_.erase(sender);
      break;
    case kObserverAttached:
      watched_.insert(sender);
      break;
    default:
      break;
  }
}

}  // namespace lumenhall
