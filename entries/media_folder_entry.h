// A folder of the volume that stands for a container on a media server.
#pragma once

#include <cstdint>

#include "entries/folder_browse_source.h"
#include "entries/record_media_entry.h"

namespace lumenhall {

// Does not know its children in advance: a GetFirstChild while no other
// enumeration of it is open populates it afresh from its browse source
// (destroying the children of the previous populate). Counts the enumerations
// in progress: one starts when GetFirstChild hands out a child and ends when
// GetNextChild gives null or EndEnumeration clears the cursor; an abandoned
// one stays open and so keeps the folder from populating again.
//
// Its one property table holds kPropertyResourceUrl and kPropertyClass when
// they are not empty, and kPropertyTitle.
//
// No locks of its own: the host must not enumerate one folder from two threads
// at once. Populate takes BrowseLock around the removal and the browse.
class MediaFolderEntry : public RecordMediaEntry {
 public:
  LUMENHALL_HOST_DESTRUCTOR(MediaFolderEntry)
  // root: not owned, may be null (the folder then never finds children);
  // handed on to child folders.
  MediaFolderEntry(FolderBrowseSource* root, const MediaObjectRecord& record);

  // A new folder from the same root and record: no children until its own
  // first enumeration.
  FileSystemEntry* Clone() override;
  // Populates first when no enumeration is open; a populate's nonzero result
  // is returned at once with the cursor unchanged.
  int32_t GetFirstChild(FileSystemEntry** cursor) override;
  int32_t GetNextChild(FileSystemEntry** cursor) override;
  int32_t EndEnumeration(FileSystemEntry** cursor) override;

  // Under BrowseLock: destroys the old children and browses the container;
  // after the lock, builds a folder for each container record and an item for
  // every other one. A failed browse leaves the folder empty. No notification.
  // Always 0.
  int32_t Populate();

  int32_t OpenEnumerations() const { return openEnumerations_; }
  FolderBrowseSource* Root() const { return root_; }

 private:
  FolderBrowseSource* root_;
  int32_t openEnumerations_ = 0;
};

}  // namespace lumenhall
