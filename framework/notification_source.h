// The component through which observers hear of an entry's changes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "framework/type_list.h"
#include "lumenhall/host.h"

namespace lumenhall {

// In every entry class this is a base-class part of the entry itself, so
// destroying it through its virtual destructor destroys the whole entry; the
// entry registers it in its component list and takes it out again first thing
// in its destructor.
//
// The source neither owns its owner nor its observers. An observer may attach,
// detach (itself or others) and broadcast again from inside OnNotify on the
// same thread; it must not destroy the broadcasting entry there. One thread at
// a time uses a source; no locks.
class NotificationSource : public NotificationSourceInterface {
 public:
  // owner: the entry the source speaks for (null: a source that refuses every
  // observer and never delivers). published: zero-ended types that Broadcast
  // delivers at all; null for none.
  NotificationSource(FileSystemEntry* owner, const int32_t* published);
  // The same with a list that outlives the source, which refers to it instead of
  // keeping a copy (entries of one kind share one list).
  NotificationSource(FileSystemEntry* owner, const TypeList& sharedPublished);
  NotificationSource(const NotificationSource&) = delete;
  NotificationSource& operator=(const NotificationSource&) = delete;
  // Tells every observer still attached kSourceDestroyed, whatever its filter
  // and whatever is published; the observers are not touched after that.
  ~NotificationSource();
  LUMENHALL_HOST_DESTRUCTOR(NotificationSource)

  uint32_t GetId() override { return kNotificationSourceId; }
  // Records a copy of the filter and sends kObserverAttached to the observer
  // alone. 0 without an owner or when the observer is already attached (its
  // first filter stays).
  int32_t Attach(NotificationObserver* observer, const int32_t* filter) override;
  // Sends kObserverDetached to the observer alone; 0 when it was not attached.
  int32_t Detach(NotificationObserver* observer) override;
  const int32_t* GetPublishedTypes() override { return published_->Values(); }

  // Delivers a published type to every observer whose filter admits it, with
  // the owner as sender. Walks a snapshot of the observers: one detached during
  // the broadcast is not called afterwards, one attached during it is not
  // called by it.
  void Broadcast(Notification* notification);

  bool HasObservers() const { return !observers_.empty(); }
  const TypeList& PublishedTypes() const { return *published_; }

 private:
  // Calls every observer of a snapshot that is still attached; with filtered,
  // only those whose filter admits the notification's type.
  void Deliver(Notification* notification, bool filtered);

  FileSystemEntry* owner_;
  std::unique_ptr<const TypeList> ownPublished_;         // null when the list is shared
  const TypeList* published_;                            // never null
  std::map<NotificationObserver*, TypeList> observers_;  // observer -> its filter
};

}  // namespace lumenhall
