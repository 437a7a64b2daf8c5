// What items and folders share: the record they were built from and their
// property sets.
#pragma once

#include <cstdint>

#include "entries/media_object_record.h"
#include "entries/property_set_list_base.h"
#include "entries/timed_media_entry.h"

namespace lumenhall {

// Components, in registration order: the notification source part, then the
// property set list part. The name is the record's title.
class RecordMediaEntry : public TimedMediaEntry, public PropertySetListBase {
 public:
  ~RecordMediaEntry();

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
