#include "entries/record_media_entry.h"

#include "framework/type_list.h"

namespace lumenhall {

RecordMediaEntry::RecordMediaEntry(const MediaObjectRecord& record)
    : TimedMediaEntry(TypeList::AllTypesExcept(TypeList()).Values()), record_(record) {
  AddComponent(static_cast<PropertySetListBase*>(this));
}

RecordMediaEntry::~RecordMediaEntry() {
  // The part is this object: destroying it from the list would destroy the
  // entry again. The sets and the record go before the children.
  RemoveComponent(static_cast<PropertySetListBase*>(this));
  ClearPropertySets();
}

}  // namespace lumenhall
