#include "entries/record_media_entry.h"

#include <utility>

#include "framework/type_list.h"

namespace lumenhall {

namespace {

// Every notification type, worked out once and shared by every item and folder; never
// destroyed, so that no entry outlives it.
const TypeList& AllTypes() {
  static const TypeList* const all = new TypeList(TypeList::AllTypesExcept(TypeList()));
  return *all;
}

}  // namespace

RecordMediaEntry::RecordMediaEntry(const MediaObjectRecord& record)
    : TimedMediaEntry(AllTypes(), CurrentEntryTime()), EntryDetailsBase(record_), record_(record) {
  AddComponent(static_cast<PropertySetListBase*>(this));
}

RecordMediaEntry::RecordMediaEntry(MediaObjectRecord&& record, const EntryTime& now)
    : TimedMediaEntry(AllTypes(), now), EntryDetailsBase(record_), record_(std::move(record)) {
  AddComponent(static_cast<PropertySetListBase*>(this));
}

Component* RecordMediaEntry::FindComponent(uint32_t id) {
  if (id == kEntryDetailsId) return static_cast<EntryDetailsBase*>(this);
  return TimedMediaEntry::FindComponent(id);
}

RecordMediaEntry::~RecordMediaEntry() {
  // The part is this object: destroying it from the list would destroy the
  // entry again. The sets and the record go before the children.
  RemoveComponent(static_cast<PropertySetListBase*>(this));
  ClearPropertySets();
}

}  // namespace lumenhall
