#include "entries/media_folder_entry.h"

#include <algorithm>
#include <utility>

#include "entries/browse_lock.h"
#include "entries/media_item_entry.h"
#include "platform/trace.h"
#include "text/conversions.h"

namespace lumenhall {

namespace {

bool SameText(const WideString& a, const WideString& b) {
  return a.Length() == b.Length() && std::equal(a.Text(), a.Text() + a.Length(), b.Text());
}

}  // namespace

bool FolderPath::Contains(const WideString& id) const {
  for (const FolderPath* step = this; step != nullptr; step = step->parent.get()) {
    if (SameText(step->objectId, id)) return true;
  }
  return false;
}

MediaFolderEntry::MediaFolderEntry(std::shared_ptr<FolderBrowseSource> source,
                                   const MediaObjectRecord& record,
                                   std::shared_ptr<const FolderPath> parent)
    : RecordMediaEntry(record),
      source_(std::move(source)),
      path_(std::make_shared<const FolderPath>(
          FolderPath{*record.GetObjectId(), std::move(parent)})) {
  AddTable();
}

MediaFolderEntry::MediaFolderEntry(std::shared_ptr<FolderBrowseSource> source,
                                   MediaObjectRecord&& record,
                                   std::shared_ptr<const FolderPath> parent, const EntryTime& now)
    : RecordMediaEntry(std::move(record), now),
      source_(std::move(source)),
      path_(std::make_shared<const FolderPath>(
          FolderPath{*Record().GetObjectId(), std::move(parent)})) {
  AddTable();
}

void MediaFolderEntry::AddTable() {
  const MediaObjectRecord& record = Record();
  PropertyTable table;
  if (record.GetResourceUrl()->Length() > 0) {
    table.Set(kPropertyResourceUrl, record.GetResourceUrl()->Text());
  }
  if (record.GetClassText()->Length() > 0) {
    table.Set(kPropertyClass, record.GetClassText()->Text());
  }
  table.Set(kPropertyTitle, GetName());
  AddPropertySet(std::move(table));
}

FileSystemEntry* MediaFolderEntry::Clone() {
  return new MediaFolderEntry(source_, Record(), path_->parent);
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
  ListingOutcome outcome;
  int32_t browsed = kEntrySuccess;
  {
    ScopedSection browsing(BrowseLock);
    RemoveAllChildren(1, 0);
    if (source_ != nullptr) {
      browsed = source_->BrowseChildren(Record().GetServerUdn()->Text(), records,
                                        *Record().GetObjectId(), outcome);
    }
  }
  SetListingOutcome(std::move(outcome));
  if (browsed != kEntrySuccess) return kEntryFailed;
  EntryClock clock;
  // Set back however the loop ends: the folder must not keep a clock that is gone.
  struct ClockScope {
    MediaFolderEntry* folder;
    ~ClockScope() { folder->SetChildClock(nullptr); }
  } scope{this};
  SetChildClock(&clock);
  int32_t position = 0;
  for (MediaObjectRecord& record : records) {
    record.SetServerPosition(position++);
    const EntryTime now = clock.Now();
    FileSystemEntry* child;
    if (record.ContainerFlag() == 0) {
      child = new MediaItemEntry(std::move(record), now);
    } else if (path_->Contains(*record.GetObjectId())) {
      NarrowString id = NarrowFromWide(kCodePageUtf8, record.GetObjectId()->Text());
      NarrowString udn = NarrowFromWide(kCodePageUtf8, record.GetServerUdn()->Text());
      Trace("folder", "refused %s: the container is already on its path, not descended (%s)",
            id.Text(), udn.Text());
      child = new MediaFolderEntry(nullptr, std::move(record), path_, now);
    } else {
      child = new MediaFolderEntry(source_, std::move(record), path_, now);
    }
    AddChild(child, 0);
  }
  return kEntrySuccess;
}

}  // namespace lumenhall
