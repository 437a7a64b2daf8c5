#include "entries/media_entry.h"

#include <algorithm>

#include "framework/typed_notification.h"

namespace lumenhall {

MediaEntry::MediaEntry(const int32_t* published) : NotificationSource(this, published) {
  AddComponent(static_cast<NotificationSource*>(this));
}

MediaEntry::MediaEntry(const TypeList& sharedPublished)
    : NotificationSource(this, sharedPublished) {
  ReserveComponents(2);  // the source and the property set list of an item or folder
  AddComponent(static_cast<NotificationSource*>(this));
}

MediaEntry::~MediaEntry() {
  MediaEntry::RemoveAllChildren(1, 0);
  // The source part is this object: destroying it from the list would destroy
  // the entry again. Its base destructor sends the destruction notice next.
  RemoveComponent(static_cast<NotificationSource*>(this));
}

void MediaEntry::Order() const {
  if (ordered_ == children_.size()) return;
  const AddressOrder before;
  const auto middle = children_.begin() + static_cast<std::ptrdiff_t>(ordered_);
  std::sort(middle, children_.end(), before);
  std::inplace_merge(children_.begin(), middle, children_.end(), before);
  children_.erase(std::unique(children_.begin(), children_.end()), children_.end());
  ordered_ = children_.size();
}

MediaEntry::ChildSet::const_iterator MediaEntry::Find(const FileSystemEntry* child) const {
  Order();
  auto found = std::lower_bound(children_.cbegin(), children_.cend(), child, AddressOrder());
  return found != children_.cend() && *found == child ? found : children_.cend();
}

int32_t MediaEntry::GetFirstChild(FileSystemEntry** cursor) {
  Order();
  *cursor = children_.empty() ? nullptr : children_.front();
  return kEntrySuccess;
}

int32_t MediaEntry::GetNextChild(FileSystemEntry** cursor) {
  auto found = Find(*cursor);
  if (found == children_.cend()) return kEntryNotFound;
  ++found;
  *cursor = found == children_.cend() ? nullptr : *found;
  return kEntrySuccess;
}

int32_t MediaEntry::EndEnumeration(FileSystemEntry** cursor) {
  if (Find(*cursor) == children_.cend()) return kEntryNotFound;
  *cursor = nullptr;
  return kEntrySuccess;
}

int32_t MediaEntry::OpenStream(ByteStream** stream) {
  return kEntryNotOpen;
}

void MediaEntry::AddChild(FileSystemEntry* child, int32_t notify) {
  // A null child would make a null cursor look like a child.
  if (child != nullptr) {
    if (ordered_ == children_.size() &&
        (children_.empty() || AddressOrder()(children_.back(), child))) {
      ++ordered_;  // past the last: still in order
    }
    children_.push_back(child);
  }
  if (notify != 0) NotifyChildrenChanged();
}

void MediaEntry::RemoveChild(FileSystemEntry* child) {
  const auto found = Find(child);
  if (found == children_.cend()) return;
  children_.erase(found);
  ordered_ = children_.size();
  NotifyChildrenChanged();
}

void MediaEntry::RemoveAllChildren(int32_t destroy, int32_t notify) {
  // Taken out first, so that a child's destruction never meets a half-walked set.
  Order();
  ChildSet old;
  old.swap(children_);
  ordered_ = 0;
  if (destroy != 0) {
    for (FileSystemEntry* child : old) DestroyObject(child);
  }
  if (notify != 0) NotifyChildrenChanged();
}

void MediaEntry::NotifyChildrenChanged() {
  TypedNotification notification(kChildrenChanged);
  Broadcast(&notification);
}

}  // namespace lumenhall
