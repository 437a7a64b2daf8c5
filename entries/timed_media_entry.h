// The time stamps that every concrete media entry keeps.
#pragma once

#include <cstdint>

#include "entries/media_entry.h"

namespace lumenhall {

// modified: set at construction and at every AddChild and RemoveChild call,
// whether or not the set changes (RemoveAllChildren leaves it alone); created:
// set at construction. Both from one reading of the clock at construction.
// GetModifiedTime and GetAccessedTime answer modified, GetCreatedTime created.
class TimedMediaEntry : public MediaEntry {
 public:
  int32_t GetModifiedTime(EntryTime* record) override;
  int32_t GetAccessedTime(EntryTime* record) override;
  int32_t GetCreatedTime(EntryTime* record) override;

  void AddChild(FileSystemEntry* child, bool notify) override;
  void RemoveChild(FileSystemEntry* child) override;

 protected:
  explicit TimedMediaEntry(const int32_t* published);

 private:
  EntryTime modified_;
  EntryTime created_;
};

}  // namespace lumenhall
