#include "entries/media_item_entry.h"

#include <cstdlib>
#include <utility>

#include "streams/open_stream_for_url.h"
#include "text/conversions.h"

namespace lumenhall {

MediaItemEntry::MediaItemEntry(const MediaObjectRecord& record) : RecordMediaEntry(record) {
  AddTable();
}

MediaItemEntry::MediaItemEntry(MediaObjectRecord&& record, const EntryTime& now)
    : RecordMediaEntry(std::move(record), now) {
  // The base has already moved the texts out of the parameter, so the table has to be filled from
  // Record().
  AddTable();
}

void MediaItemEntry::AddTable() {
  const MediaObjectRecord& record = Record();
  // The texts are the record's own, which lives as long as the table (RecordMediaEntry).
  const bool sized = CompareWide(record.GetSizeText()->Text(), u"-1") != 0;
  PropertyTable table;
  table.Reserve(sized ? 6 : 5);
  table.Share(kPropertyResourceUrl, record.GetResourceUrl()->Text());
  table.Share(kPropertyTitle, record.GetTitle()->Text());
  table.Share(kPropertyMimeType, record.GetMimeType()->Text());
  table.Share(kPropertyCreator, record.GetCreator()->Text());
  table.Share(kPropertyClass, record.GetClassText()->Text());
  if (sized) table.Share(kPropertySize, record.GetSizeText()->Text());
  AddPropertySet(std::move(table));
}

FileSystemEntry* MediaItemEntry::Clone() {
  return new MediaItemEntry(Record());
}

int32_t MediaItemEntry::OpenStream(ByteStream** stream) {
  // A server names its items; it must not make the client read its own files. The content
  // must have the size the listing gave.
  ContentSettings settings = ContentSettings::Listed(GetContentLength());
  settings.seeks = Record().ByteSeekable() ? ByteSeeks::kAllowed : ByteSeeks::kRefused;
  *stream = OpenStreamForUrl(Record().GetResourceUrl()->Text(), LocalFiles::kRefused, settings);
  return *stream != nullptr ? kEntrySuccess : kEntryFailed;
}

int64_t MediaItemEntry::GetContentLength() {
  const NarrowString size = NarrowFromWide(kCodePageUtf8, Record().GetSizeText()->Text());
  // "4096" gives 4096; a number beyond the 64-bit range gives the nearest limit.
  return std::strtoll(size.Text(), nullptr, 10);
}

}  // namespace lumenhall
