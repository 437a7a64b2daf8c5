// A folder of the volume that stands for a container on a media server.
#pragma once

#include <cstdint>
#include <memory>

#include "entries/folder_browse_source.h"
#include "entries/record_media_entry.h"
#include "text/wide_string.h"

namespace lumenhall {

// The object identifiers from a server folder down to one folder, the folder's
// own first. Shared by a folder, its clones and (as their parent) its child
// folders; never changed.
struct FolderPath {
  SharedText objectId;
  std::shared_ptr<const FolderPath> parent;  // null for a server's top folder

  // Whether objectId is this folder's own identifier or one of its ancestors'.
  bool Contains(const SharedText& objectId) const;
};

// Does not know its children in advance: a GetFirstChild while no other
// enumeration of it is open populates it afresh from its browse source
// (destroying the children of the previous populate). Counts the enumerations
// in progress: one starts when GetFirstChild hands out a child and ends when
// GetNextChild gives null or EndEnumeration clears the cursor; an abandoned
// one stays open and so keeps the folder from populating again.
//
// A container whose identifier is already on the folder's path (a server whose
// containers contain themselves) becomes a child folder without a browse
// source: it shows, and populates to nothing, so no walk of the tree descends
// for ever.
//
// Its one property table holds kPropertyResourceUrl and kPropertyClass when
// they are not empty, and kPropertyTitle.
//
// No locks of its own: the host must not enumerate one folder from two threads
// at once. Populate takes BrowseLock around the removal and the browse.
class MediaFolderEntry : public RecordMediaEntry {
 public:
  LUMENHALL_HOST_DESTRUCTOR(MediaFolderEntry)
  // source: shared with the folders of the same tree, may be null (the folder
  // then never finds children); handed on to child folders. parent: the path
  // of the folder this one is a child of, null for a server's top folder.
  MediaFolderEntry(std::shared_ptr<FolderBrowseSource> source, const MediaObjectRecord& record,
                   std::shared_ptr<const FolderPath> parent = nullptr);
  // The same, taking the record over; now: the one reading of the clock for its stamps.
  MediaFolderEntry(std::shared_ptr<FolderBrowseSource> source, MediaObjectRecord&& record,
                   std::shared_ptr<const FolderPath> parent, const EntryTime& now);

  // A new folder from the same source, record and path: no children until its
  // own first enumeration.
  FileSystemEntry* Clone() override;
  // Populates first when no enumeration is open; a populate's nonzero result
  // is returned at once with the cursor unchanged.
  int32_t GetFirstChild(FileSystemEntry** cursor) override;
  int32_t GetNextChild(FileSystemEntry** cursor) override;
  int32_t EndEnumeration(FileSystemEntry** cursor) override;

  // Under BrowseLock: destroys the old children and browses the container,
  // building a folder for each container record and an item for every other
  // one as the records come (while the server answers the next page), each
  // taking its record over and its place in the server's order. One clock
  // stamps them all and the folder's modified time as each is added (the zone
  // is worked out once). A failed browse leaves the folder with what came
  // before the failure, result 0; a source whose directory is gone leaves it
  // empty with kEntryFailed. How the browse ended stays in the folder's details
  // until the next populate. No notification.
  int32_t Populate();

  int32_t OpenEnumerations() const { return openEnumerations_; }

 private:
  void AddTable();
  // The child that a record of this folder's listing becomes.
  FileSystemEntry* ChildFor(MediaObjectRecord&& record, const EntryTime& now);

  std::shared_ptr<FolderBrowseSource> source_;
  std::shared_ptr<const FolderPath> path_;
  int32_t openEnumerations_ = 0;
};

}  // namespace lumenhall
