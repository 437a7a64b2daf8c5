#include "entries/media_folder_entry.h"

#include <algorithm>
#include <utility>

#include "entries/browse_lock.h"
#include "entries/media_item_entry.h"
#include "platform/trace.h"
#include "text/conversions.h"

namespace lumenhall {

namespace {

bool SameText(const SharedText& a, const SharedText& b) {
  return a.Length() == b.Length() && std::equal(a.Text(), a.Text() + a.Length(), b.Text());
}

}  // namespace

bool FolderPath::Contains(const SharedText& id) const {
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

// The base has already taken the record over when path_ is built, so the identifier is read from
// Record(), not from the moved-from argument.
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
  // The texts are the record's own, which lives as long as the table (RecordMediaEntry).
  const MediaObjectRecord& record = Record();
  PropertyTable table;
  if (record.GetResourceUrl()->Length() > 0) {
    table.Share(kPropertyResourceUrl, record.GetResourceUrl()->Text());
  }
  if (record.GetClassText()->Length() > 0) {
    table.Share(kPropertyClass, record.GetClassText()->Text());
  }
  table.Share(kPropertyTitle, record.GetTitle()->Text());
  AddPropertySet(std::move(table));
}

FileSystemEntry* MediaFolderEntry::Clone() {
  // Passes the parent's path, since the constructor adds this folder's own identifier; the clone
  // starts without children and browses for itself.
  return new MediaFolderEntry(source_, Record(), path_->parent);
}

int32_t MediaFolderEntry::GetFirstChild(FileSystemEntry** cursor) {
  // Populate destroys children that an open cursor may point to, so it runs only when no walk is
  // open: a second walk finds the count at 1, skips the browse and raises it to 2.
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
  // Stepping past the last child ends the walk; a failed step leaves the cursor, and so the count,
  // alone.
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
  // Each record becomes a child as it comes, while the server works on the next answer.
  class Children final : public RecordSink {
   public:
    Children(MediaFolderEntry& folder, EntryClock& clock) : folder_(folder), clock_(clock) {}
    void Expect(size_t more, size_t atMost) override {
      (void)atMost;  // the set of children grows by doubling anyway
      folder_.ReserveChildren(more);
    }
    void Take(MediaObjectRecord&& record) override {
      record.SetServerPosition(position_++);
      folder_.AddChild(folder_.ChildFor(std::move(record), clock_.Now()), 0);
    }

   private:
    MediaFolderEntry& folder_;
    EntryClock& clock_;
    int32_t position_ = 0;
  };

  ListingOutcome outcome;
  int32_t browsed = kEntrySuccess;
  EntryClock clock;
  // Set back however the browse ends: the folder must not keep a clock that is gone.
  struct ClockScope {
    MediaFolderEntry* folder;
    ~ClockScope() { folder->SetChildClock(nullptr); }
  } scope{this};
  {
    ScopedSection browsing(BrowseLock);
    RemoveAllChildren(1, 0);
    SetChildClock(&clock);
    if (source_ != nullptr) {
      Children children(*this, clock);
      browsed = source_->BrowseChildren(
          Record().GetServerUdn()->Text(), children,
          WideString(Record().GetObjectId()->Text(), Record().GetObjectId()->Length()), outcome);
    }
  }
  SetListingOutcome(std::move(outcome));
  return browsed == kEntrySuccess ? kEntrySuccess : kEntryFailed;
}

FileSystemEntry* MediaFolderEntry::ChildFor(MediaObjectRecord&& record, const EntryTime& now) {
  if (record.ContainerFlag() == 0) return new MediaItemEntry(std::move(record), now);
  if (path_->Contains(*record.GetObjectId())) {
    NarrowString id = NarrowFromWide(kCodePageUtf8, record.GetObjectId()->Text());
    NarrowString udn = NarrowFromWide(kCodePageUtf8, record.GetServerUdn()->Text());
    Trace("folder", "refused %s: the container is already on its path, not descended (%s)",
          id.Text(), udn.Text());
    return new MediaFolderEntry(nullptr, std::move(record), path_, now);
  }
  return new MediaFolderEntry(source_, std::move(record), path_, now);
}

}  // namespace lumenhall
