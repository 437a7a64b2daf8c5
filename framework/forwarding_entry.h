// An entry that stands in for another one, its inner entry.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "framework/notification_source.h"
#include "framework/observer_base.h"
#include "framework/ref_counted_entry.h"
#include "framework/type_list.h"

namespace lumenhall {

class ForwardingEntry;

// Why the two faces below are classes of their own: the host calls an entry by
// slot, and on the Itanium layout every function that a class declares and
// that overrides only a secondary base's function takes a new entry at the end
// of the class's primary table. Declared in ForwardingEntry, the overrides of
// Attach, Detach and OnNotify would stand after AdoptComponents and move every
// slot added after it (RootFolderHandle::MakeHandle). Declared here, each stays
// in its own face's table. Each face is a base of the forwarding entry (never
// anything else), so destroying it through its virtual destructor destroys
// the whole entry, and its overrides pass the call on to the entry.

// The forwarding entry's own notification source: the component through which
// observers attach to it.
class ForwardingSource : public NotificationSource {
 public:
  // See ForwardingEntry::AttachObserver and DetachObserver.
  int32_t Attach(NotificationObserver* observer, const int32_t* filter) override;
  int32_t Detach(NotificationObserver* observer) override;

 private:
  friend class ForwardingEntry;
  ForwardingSource(FileSystemEntry* owner, const int32_t* published)
      : NotificationSource(owner, published) {}
  ForwardingEntry& Entry();
};

// The forwarding entry's observer side: attached to the inner entry's source.
class ForwardingObserver : public ObserverBase {
 public:
  // Keeps the watched set (ObserverBase), then see ForwardingEntry::Relay.
  void OnNotify(Notification* notification, FileSystemEntry* sender) override;

 private:
  friend class ForwardingEntry;
  ForwardingObserver() = default;
  ForwardingEntry& Entry();
};

// Passes every entry operation on to the inner entry, makes the inner entry's
// components reachable through its own list, and relays the inner entry's
// change notices (IsChangeNotice) to its own observers with itself as sender.
//
// Components: the inner entry's components other than its notification
// source, then this entry's own source; none of them is owned here. So
// FindComponent(kNotificationSourceId) gives this entry's own source and any
// other identifier the inner entry's component, which acts on the inner entry.
//
// Subscription: the observer side is attached to the inner entry's source
// exactly while the own source has observers, with the union of the filters
// recorded by Attach as it stood at the last subscription (detaching does not
// narrow it).
//
// Lifetime: with owns inner, the inner entry is destroyed with this entry.
// Otherwise whoever holds the inner entry keeps it alive while this entry
// lives, or (a derived class holding it by reference count) releases it before
// this destructor runs; it is not touched after that.
//
// Abstract: the derived class decides how Clone copies it. One thread at a
// time uses a forwarding entry and its inner entry; no locks.
class ForwardingEntry : public RefCountedEntry, public ForwardingSource, public ForwardingObserver {
 public:
  ForwardingEntry(const ForwardingEntry&) = delete;
  ForwardingEntry& operator=(const ForwardingEntry&) = delete;
  ~ForwardingEntry();
  LUMENHALL_HOST_DESTRUCTOR(ForwardingEntry)

  // Without an inner entry (a deep copy whose Clone failed) the operations
  // answer: empty name, size -1, no components, kEntryNotSupported for the
  // enumeration, stream (stream pointer set to null) and time operations,
  // content length 0, not a folder.
  const char16_t* GetName() override;
  int64_t GetSize() override;
  int32_t GetComponentCount() override;
  Component* GetComponent(int32_t index) override;
  Component* FindComponent(uint32_t id) override;
  int32_t GetFirstChild(FileSystemEntry** cursor) override;
  int32_t GetNextChild(FileSystemEntry** cursor) override;
  int32_t EndEnumeration(FileSystemEntry** cursor) override;
  int32_t OpenStream(ByteStream** stream) override;
  int64_t GetContentLength() override;
  int32_t GetModifiedTime(EntryTime* record) override;
  int32_t GetAccessedTime(EntryTime* record) override;
  int32_t GetCreatedTime(EntryTime* record) override;
  int32_t IsFolder() override;

  // The one slot this class adds after the entry's destructor. Registers the
  // inner entry's components (its source left out), then the own source.
  // Called once, by the constructors.
  virtual void AdoptComponents();

  // Read by the tests, to tell a deep copy from a shallow one.
  FileSystemEntry* Inner() const { return inner_; }
  bool OwnsInner() const { return ownsInner_; }

 protected:
  // inner: not null. Not yet subscribed to anything.
  ForwardingEntry(FileSystemEntry* inner, bool ownsInner);
  // Observers and filters are not copied. deep: the inner entry is other's
  // inner entry's Clone, owned by this entry (none when other has none or the
  // clone failed); otherwise other's inner entry, shared and not owned.
  ForwardingEntry(const ForwardingEntry& other, bool deep);

 private:
  friend class ForwardingSource;
  friend class ForwardingObserver;

  // Source side: records the filter and widens the subscription to the inner
  // entry when the union of filters grows (or subscribes for the first
  // observer). 0 when the inner entry's source refused (the filter record
  // stays) or the observer was already attached (a non-null filter still
  // replaces its record).
  int32_t AttachObserver(NotificationObserver* observer, const int32_t* filter);
  // Unsubscribes from the inner entry when the last observer goes.
  int32_t DetachObserver(NotificationObserver* observer);
  // Observer side: passes the inner entry's change notices on through the own source.
  void Relay(Notification* notification);

  NotificationSourceInterface* InnerSource() const;
  std::set<int32_t> FilterUnion() const;

  bool ownsInner_;
  FileSystemEntry* inner_;
  std::map<NotificationObserver*, TypeList> filters_;  // observer -> filter asked for
};

}  // namespace lumenhall
