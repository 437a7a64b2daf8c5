// A file of the volume: one item of a media server's content directory.
#pragma once

#include <cstdint>

#include "entries/record_media_entry.h"

namespace lumenhall {

// Answers from its copy of the record: the name is the title, the content
// opens as a stream on the resource URL, the content length is the size. Its
// one property table holds kPropertyResourceUrl, kPropertyTitle,
// kPropertyMimeType, kPropertyCreator, kPropertyClass (even when empty) and
// kPropertySize unless the size text is "-1". Never has children.
class MediaItemEntry : public RecordMediaEntry {
 public:
  LUMENHALL_HOST_DESTRUCTOR(MediaItemEntry)
  explicit MediaItemEntry(const MediaObjectRecord& record);
  // Takes the record over; now: the one reading of the clock for its stamps.
  MediaItemEntry(MediaObjectRecord&& record, const EntryTime& now);

  // A new, independent item from the same record (new time stamps and table).
  FileSystemEntry* Clone() override;
  // Opens the resource URL; the caller owns the stream. kEntryFailed with a
  // null stream when none could be made.
  int32_t OpenStream(ByteStream** stream) override;
  // The size text read as a signed 64-bit decimal (leading blanks and a sign
  // accepted, reading stops at the first non-digit, 0 without digits): -1
  // when the server gave no size, 0 without a resource.
  int64_t GetContentLength() override;
  int32_t IsFolder() override { return 0; }

 private:
  void AddTable();
};

}  // namespace lumenhall
