#include "entries/media_folder_entry.h"

#include "entries/browse_lock.h"
#include "entries/media_item_entry.h"

namespace lumenhall {

MediaFolderEntry::MediaFolderEntry(FolderBrowseSource* root, const MediaObjectRecord& record)
    : RecordMediaEntry(record), root_(root) {
  PropertyTable table;
  if (record.GetResourceUrl()->Length() > 0) {
    table.Set(kPropertyResourceUrl, record.GetResourceUrl()->Text());
  }
  if (record.GetClassText()->Length() > 0) {
    table.Set(kPropertyClass, record.GetClassText()->Text());
  }
  table.Set(kPropertyTitle, GetName());
  AddPropertySet(table);
}

FileSystemEntry* MediaFolderEntry::Clone() {
  return new MediaFolderEntry(root_, Record());
}

int32_t MediaFolderEntry::GetFirstChild(FileSystemEntry** cursor) {
  if (openEnumerations_ == 0) {
    const int32_t populated = Populate();
    if (populated != 0) return populated;
  }
  MediaEntry::GetFirstChild(cursor);
  if (*cursor != nullptr) ++openEnumerations_;
  return kEntrySuccess;
}

int32_t MediaFolderEntry::GetNextChild(FileSystemEntry** cursor) {
  const bool held = *cursor != nullptr;
  const int32_t result = MediaEntry::GetNextChild(cursor);
  if (held && *cursor == nullptr) --openEnumerations_;
  return result;
}

int32_t MediaFolderEntry::EndEnumeration(FileSystemEntry** cursor) {
  const bool held = *cursor != nullptr;
  const int32_t result = MediaEntry::EndEnumeration(cursor);
  if (held && *cursor == nullptr) --openEnumerations_;
  return result;
}

int32_t MediaFolderEntry::Populate() {
  MediaObjectRecordList records;
  {
    ScopedSection browsing(BrowseLock);
    RemoveAllChildren(1, 0);
    if (root_ != nullptr) {
      root_->BrowseChildren(Record().GetServerUdn()->Text(), records, *Record().GetObjectId());
    }
  }
  for (const MediaObjectRecord& record : records) {
    FileSystemEntry* child;
    if (record.ContainerFlag() != 0) {
      child = new MediaFolderEntry(root_, record);
    } else {
      child = new MediaItemEntry(record);
    }
    AddChild(child, 0);
  }
  return 0;
}

}  // namespace lumenhall
