#include "entries/media_entry.h"

#include "framework/typed_notification.h"

namespace lumenhall {

MediaEntry::MediaEntry(const int32_t* published) : NotificationSource(this, published) {
  AddComponent(static_cast<NotificationSource*>(this));
}

MediaEntry::~MediaEntry() {
  MediaEntry::RemoveAllChildren(1, 0);
  // The source part is this object: destroying it from the list would destroy
  // the entry again. Its base destructor sends the destruction notice next.
  RemoveComponent(static_cast<NotificationSource*>(this));
}

int32_t MediaEntry::GetFirstChild(FileSystemEntry** cursor) {
  *cursor = children_.empty() ? nullptr : *children_.begin();
  return kEntrySuccess;
}

int32_t MediaEntry::GetNextChild(FileSystemEntry** cursor) {
  auto found = children_.find(*cursor);
  if (found == children_.end()) return kEntryNotFound;
  ++found;
  *cursor = found == children_.end() ? nullptr : *found;
  return kEntrySuccess;
}

int32_t MediaEntry::EndEnumeration(FileSystemEntry** cursor) {
  if (children_.count(*cursor) == 0) return kEntryNotFound;
  *cursor = nullptr;
  return kEntrySuccess;
}

int32_t MediaEntry::OpenStream(ByteStream** stream) {
  return kEntryNotOpen;
}

void MediaEntry::AddChild(FileSystemEntry* child, int32_t notify) {
  // A null child would make a null cursor look like a child.
  if (child != nullptr) children_.insert(child);
  if (notify != 0) NotifyChildrenChanged();
}

void MediaEntry::RemoveChild(FileSystemEntry* child) {
  if (children_.erase(child) == 0) return;
  NotifyChildrenChanged();
}

void MediaEntry::RemoveAllChildren(int32_t destroy, int32_t notify) {
  // Taken out first, so that a child's destruction never meets a half-walked set.
  ChildSet old;
  old.swap(children_);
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
