// The time stamps that every concrete media entry keeps.
#pragma once

#include <cstdint>

#include "entries/media_entry.h"
#include "framework/entry_time.h"

namespace lumenhall {

// modified: set at construction and at every AddChild and RemoveChild call,
// whether or not the set changes (RemoveAllChildren leaves it alone); created:
// set at construction. Both from one reading of the clock at construction.
// GetModifiedTime and GetAccessedTime answer modified, GetCreatedTime created.
// The current time comes from the entry's child clock while one is set (a
// populate that adds many children reads the clock for all of them), else from
// CurrentEntryTime().
class TimedMediaEntry : public MediaEntry {
 public:
  int32_t GetModifiedTime(EntryTime* record) override;
  int32_t GetAccessedTime(EntryTime* record) override;
  int32_t GetCreatedTime(EntryTime* record) override;

  void AddChild(FileSystemEntry* child, int32_t notify) override;
  void RemoveChild(FileSystemEntry* child) override;

 protected:
  explicit TimedMediaEntry(const int32_t* published);
  // now: the one reading of the clock for both stamps.
  TimedMediaEntry(const int32_t* published, const EntryTime& now);
  // The same with a list that outlives the entry, shared instead of copied.
  TimedMediaEntry(const TypeList& sharedPublished, const EntryTime& now);

  // The clock AddChild and RemoveChild read until it is set back to null; the
  // caller keeps it alive meanwhile.
  void SetChildClock(EntryClock* clock) { childClock_ = clock; }

 private:
  EntryTime Now() { return childClock_ != nullptr ? childClock_->Now() : CurrentEntryTime(); }

  EntryTime modified_;
  EntryTime created_;
  EntryClock* childClock_ = nullptr;
};

}  // namespace lumenhall
