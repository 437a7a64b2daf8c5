// What items and folders share: the record they were built from and their
// property sets.
#pragma once

#include <cstdint>

#include "entries/entry_details_base.h"
#include "entries/media_object_record.h"
#include "entries/property_set_list_base.h"
#include "entries/timed_media_entry.h"

namespace lumenhall {

// Components, in registration order: the notification source part, then the
// property set list part. The details part is in no list: FindComponent finds
// it by kEntryDetailsId alone. The name is the record's title.
class RecordMediaEntry : public TimedMediaEntry,
                         public PropertySetListBase,
                         public EntryDetailsBase {
 public:
  ~RecordMediaEntry();

  // The list's components as the host contract has them; and for
  // kEntryDetailsId, which no component of the list has, the details part.
  Component* FindComponent(uint32_t id) override;

  const char16_t* GetName() override { return record_.GetTitle()->Text(); }
  int64_t GetSize() override { return -1; }

  const MediaObjectRecord& Record() const { return record_; }

 protected:
  // Publishes every notification type; the derived class adds its one table.
  // The record is copied, or taken over; now: the one reading of the clock.
  explicit RecordMediaEntry(const MediaObjectRecord& record);
  RecordMediaEntry(MediaObjectRecord&& record, const EntryTime& now);

 private:
  MediaObjectRecord record_;
};

}  // namespace lumenhall
