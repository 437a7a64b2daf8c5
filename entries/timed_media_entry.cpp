/*
 * Keeps two stamps that start equal; adding or removing a child then moves only the modified one.
 */
#include "entries/timed_media_entry.h"

namespace lumenhall {

TimedMediaEntry::TimedMediaEntry(const int32_t* published)
    : TimedMediaEntry(published, CurrentEntryTime()) {}

TimedMediaEntry::TimedMediaEntry(const int32_t* published, const EntryTime& now)
    : MediaEntry(published), modified_(now), created_(now) {}

TimedMediaEntry::TimedMediaEntry(const TypeList& sharedPublished, const EntryTime& now)
    : MediaEntry(sharedPublished), modified_(now), created_(now) {}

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

void TimedMediaEntry::AddChild(FileSystemEntry* child, int32_t notify) {
  // With a child clock set, calls within the same second reuse its last record instead of breaking
  // the time down again.
  modified_ = Now();
  MediaEntry::AddChild(child, notify);
}

void TimedMediaEntry::RemoveChild(FileSystemEntry* child) {
  modified_ = Now();
  MediaEntry::RemoveChild(child);
}

}  // namespace lumenhall
