/*
 * Wraps an inner entry: operations go straight to it, while components come from the wrapper's own
 * list, filled during construction. Change notices travel from the inner entry's source through
 * ForwardingObserver::OnNotify and Relay to Broadcast, which calls the wrapper's observers.
 * Attaching and detaching go the other way: ForwardingSource hands them to AttachObserver and
 * DetachObserver, which manage one subscription to the inner source on behalf of the observers.
 * The filters recorded in filters_ supply the types for that subscription.
 */
#include "framework/forwarding_entry.h"

#include "framework/notification_types.h"

namespace lumenhall {

namespace {

NotificationSourceInterface* SourceOf(FileSystemEntry* entry) {
  if (entry == nullptr) return nullptr;
  return static_cast<NotificationSourceInterface*>(entry->FindComponent(kNotificationSourceId));
}

const int32_t* PublishedTypesOf(FileSystemEntry* entry) {
  NotificationSourceInterface* source = SourceOf(entry);
  return source != nullptr ? source->GetPublishedTypes() : nullptr;
}

const char16_t kEmptyName[] = u"";

}  // namespace

// Each face is a base of a ForwardingEntry and of nothing else (only the entry
// may construct one), so the downcast is sound.
ForwardingEntry& ForwardingSource::Entry() { return static_cast<ForwardingEntry&>(*this); }

ForwardingEntry& ForwardingObserver::Entry() { return static_cast<ForwardingEntry&>(*this); }

int32_t ForwardingSource::Attach(NotificationObserver* observer, const int32_t* filter) {
  return Entry().AttachObserver(observer, filter);
}

int32_t ForwardingSource::Detach(NotificationObserver* observer) {
  return Entry().DetachObserver(observer);
}

void ForwardingObserver::OnNotify(Notification* notification, FileSystemEntry* sender) {
  ObserverBase::OnNotify(notification, sender);
  Entry().Relay(notification);
}

// The base initialisers run before inner_ is set, so the published types are read through the
// parameter.
ForwardingEntry::ForwardingEntry(FileSystemEntry* inner, bool ownsInner)
    : ForwardingSource(this, PublishedTypesOf(inner)), ownsInner_(ownsInner), inner_(inner) {
  if (inner_ != nullptr) AdoptComponents();
}

// The published types come from other rather than from the clone, so they are known even when
// Clone gives null.
ForwardingEntry::ForwardingEntry(const ForwardingEntry& other, bool deep)
    : ForwardingSource(this, other.PublishedTypes().Values()), ownsInner_(deep), inner_(nullptr) {
  if (deep) {
    inner_ = other.inner_ != nullptr ? other.inner_->Clone() : nullptr;
  } else {
    inner_ = other.inner_;
  }
  if (inner_ != nullptr) AdoptComponents();
}

// The component list points into the inner entry, so it is emptied before that entry goes. The
// inner entry goes while the observer side is still whole: kSourceDestroyed then takes it out of
// the watched set, and ~ObserverBase does not call into a destroyed entry.
ForwardingEntry::~ForwardingEntry() {
  if (inner_ != nullptr) {
    // The components belong to the inner entry, or are this entry's own source.
    RemoveAllComponents();
    if (ownsInner_) {
      // Its source tells the observer side kSourceDestroyed on its way out.
      DestroyObject(inner_);
      inner_ = nullptr;
    }
  }
  filters_.clear();
  // The bases go next, in this order: the observer side detaches from whatever
  // it still watches, the own source tells this entry's observers, the
  // component list (empty by now) goes last.
}

const char16_t* ForwardingEntry::GetName() {
  return inner_ != nullptr ? inner_->GetName() : kEmptyName;
}

int64_t ForwardingEntry::GetSize() {
  return inner_ != nullptr ? inner_->GetSize() : -1;
}

int32_t ForwardingEntry::GetComponentCount() {
  return inner_ != nullptr ? EntryBase::GetComponentCount() : 0;
}

Component* ForwardingEntry::GetComponent(int32_t index) {
  return inner_ != nullptr ? EntryBase::GetComponent(index) : nullptr;
}

Component* ForwardingEntry::FindComponent(uint32_t id) {
  // Asking inner_ here would return its own source, and observers would attach past this entry.
  return inner_ != nullptr ? EntryBase::FindComponent(id) : nullptr;
}

int32_t ForwardingEntry::GetFirstChild(FileSystemEntry** cursor) {
  return inner_ != nullptr ? inner_->GetFirstChild(cursor) : kEntryNotSupported;
}

int32_t ForwardingEntry::GetNextChild(FileSystemEntry** cursor) {
  return inner_ != nullptr ? inner_->GetNextChild(cursor) : kEntryNotSupported;
}

int32_t ForwardingEntry::EndEnumeration(FileSystemEntry** cursor) {
  return inner_ != nullptr ? inner_->EndEnumeration(cursor) : kEntryNotSupported;
}

int32_t ForwardingEntry::OpenStream(ByteStream** stream) {
  *stream = nullptr;
  return inner_ != nullptr ? inner_->OpenStream(stream) : kEntryNotSupported;
}

int64_t ForwardingEntry::GetContentLength() {
  return inner_ != nullptr ? inner_->GetContentLength() : 0;
}

int32_t ForwardingEntry::GetModifiedTime(EntryTime* record) {
  return inner_ != nullptr ? inner_->GetModifiedTime(record) : kEntryNotSupported;
}

int32_t ForwardingEntry::GetAccessedTime(EntryTime* record) {
  return inner_ != nullptr ? inner_->GetAccessedTime(record) : kEntryNotSupported;
}

int32_t ForwardingEntry::GetCreatedTime(EntryTime* record) {
  return inner_ != nullptr ? inner_->GetCreatedTime(record) : kEntryNotSupported;
}

int32_t ForwardingEntry::IsFolder() {
  return inner_ != nullptr ? inner_->IsFolder() : 0;
}

void ForwardingEntry::AdoptComponents() {
  if (inner_ == nullptr) return;
  // Taken once as the list stands now; this loop does not pick up components the inner entry gains
  // later.
  const int32_t count = inner_->GetComponentCount();
  for (int32_t i = 0; i < count; ++i) {
    Component* component = inner_->GetComponent(i);
    if (component != nullptr && component->GetId() != kNotificationSourceId) {
      AddComponent(component);
    }
  }
  AddComponent(static_cast<NotificationSource*>(this));
}

NotificationSourceInterface* ForwardingEntry::InnerSource() const {
  return SourceOf(inner_);
}

std::set<int32_t> ForwardingEntry::FilterUnion() const {
  std::set<int32_t> types;
  for (const auto& [observer, filter] : filters_) {
    const std::set<int32_t> members = filter.ToSet();
    types.insert(members.begin(), members.end());
  }
  return types;
}

int32_t ForwardingEntry::AttachObserver(NotificationObserver* observer, const int32_t* filter) {
  const bool wasEmpty = !HasObservers();
  const std::set<int32_t> before = FilterUnion();
  if (filter != nullptr) {
    filters_[observer] = TypeList(filter);
  } else {
    filters_.try_emplace(observer);
  }
  // Starts from the old union, so replacing a recorded filter cannot shrink it. With
  // {kChildrenChanged} before, a filter {kHostDefinedChange} gives both types and counts as
  // widened, while another {kChildrenChanged} changes nothing.
  std::set<int32_t> after = before;
  if (filter != nullptr) {
    const std::set<int32_t> members = TypeList(filter).ToSet();
    after.insert(members.begin(), members.end());
  }

  const bool widened = after != before;
  // A first observer with a null filter adds no type but still needs a subscription, hence the
  // separate test of wasEmpty.
  if (widened || wasEmpty) {
    NotificationSourceInterface* innerSource = InnerSource();
    if (innerSource != nullptr) {
      NotificationObserver* observerSide = static_cast<ForwardingObserver*>(this);
      // A NotificationSource refuses an observer it already holds, so the old subscription has to
      // go before the wider one is requested.
      if (widened && !wasEmpty) innerSource->Detach(observerSide);
      const TypeList subscription(after);
      // On refusal the observer is not entered in the own source either.
      if (innerSource->Attach(observerSide, subscription.Values()) == 0) return 0;
    }
  }
  return NotificationSource::Attach(observer, filter);
}

int32_t ForwardingEntry::DetachObserver(NotificationObserver* observer) {
  const int32_t detached = NotificationSource::Detach(observer);
  if (detached == 1) filters_.erase(observer);
  // Tested after the own source has dropped the observer, since the last one would still count
  // before that.
  if (!HasObservers()) {
    NotificationSourceInterface* innerSource = InnerSource();
    if (innerSource != nullptr) innerSource->Detach(static_cast<ForwardingObserver*>(this));
  }
  return detached;
}

void ForwardingEntry::Relay(Notification* notification) {
  // The subscription is shared, so a notice may arrive that only some observers asked for;
  // Broadcast applies each observer's own filter again.
  if (IsChangeNotice(notification->GetType())) Broadcast(notification);
}

}  // namespace lumenhall
