#include "entries/timed_media_entry.h"

#include "framework/entry_time.h"

namespace lumenhall {

TimedMediaEntry::TimedMediaEntry(const int32_t* published)
    : MediaEntry(published), modified_(CurrentEntryTime()), created_(modified_) {}

int32_t TimedMediaEntry::GetModifiedTime(EntryTime* record) {
  *record = modified_;
  return kEntrySuccess;
}

int32_t TimedMediaEntry::GetAccessedTime(EntryTime* record) {
  *record = modified_;
  return kEntrySuccess;
}

int32_t TimedMediaEntry::GetCreatedTime(EntryTime* record) {
  *record = created_;
  return kEntrySuccess;
}

void TimedMediaEntry::AddChild(FileSystemEntry* child, bool notify) {
  modified_ = CurrentEntryTime();
  MediaEntry::AddChild(child, notify);
}

void TimedMediaEntry::RemoveChild(FileSystemEntry* child) {
  modified_ = CurrentEntryTime();
  MediaEntry::RemoveChild(child);
}

}  // namespace lumenhall
