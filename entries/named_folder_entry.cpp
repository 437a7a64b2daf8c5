/*
 * Builds a named folder and deep-copies it: Clone runs the copy constructor, which clones the
 * children one by one.
 */
#include "entries/named_folder_entry.h"

namespace lumenhall {

NamedFolderEntry::NamedFolderEntry(const char16_t* name, const int32_t* published)
    : TimedMediaEntry(published), name_(name) {}

NamedFolderEntry::NamedFolderEntry(const NamedFolderEntry& other)
    : TimedMediaEntry(other.PublishedTypes().Values()), name_(other.name_) {
  for (FileSystemEntry* child : other.Children()) {
    FileSystemEntry* clone = child->Clone();
    // Each AddChild restamps the modified time, so a clone's may end up later than its created
    // time.
    if (clone != nullptr) NamedFolderEntry::AddChild(clone, 0);
  }
}

FileSystemEntry* NamedFolderEntry::Clone() {
  return new NamedFolderEntry(*this);
}

}  // namespace lumenhall
