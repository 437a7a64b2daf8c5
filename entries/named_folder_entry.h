// A folder with a fixed name whose children are whatever its owner adds.
#pragma once

#include <cstdint>

#include "entries/timed_media_entry.h"
#include "text/wide_string.h"

namespace lumenhall {

// Browses nothing and has no property set; its only component is its
// notification source. Cloning it clones its children.
class NamedFolderEntry : public TimedMediaEntry {
 public:
  // published: zero-ended notification types its source delivers.
  NamedFolderEntry(const char16_t* name, const int32_t* published);
  // Same name and published types, new time stamps, and a clone of each of
  // other's children (in other's order; a child whose Clone gives null is left
  // out). The clones are tied to nothing the originals are tied to.
  NamedFolderEntry(const NamedFolderEntry& other);
  NamedFolderEntry& operator=(const NamedFolderEntry&) = delete;
  ~NamedFolderEntry() = default;
  LUMENHALL_HOST_DESTRUCTOR(NamedFolderEntry)

  // Always a plain NamedFolderEntry made by the copy constructor, owned by the caller.
  FileSystemEntry* Clone() override;
  const char16_t* GetName() override { return name_.Text(); }
  int64_t GetSize() override { return -1; }

 private:
  WideString name_;
};

}  // namespace lumenhall
