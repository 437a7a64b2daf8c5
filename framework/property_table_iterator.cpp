#include "framework/property_table_iterator.h"

namespace lumenhall {

PropertyTableIterator::PropertyTableIterator(const PropertyTable& table) {
  snapshot_.reserve(table.Properties().size());
  for (const PropertyTable::Property& property : table.Properties()) {
    snapshot_.emplace_back(property.key, property.text);
  }
  while (IsValid() != 0 && GetValue() == nullptr) ++position_;
}

int32_t PropertyTableIterator::GetKey() {
  return IsValid() != 0 ? snapshot_[position_].first : kPropertyKeyPastEnd;
}

const char16_t* PropertyTableIterator::GetValue() {
  return IsValid() != 0 ? snapshot_[position_].second : nullptr;
}

int32_t PropertyTableIterator::IsValid() {
  return position_ < snapshot_.size() ? 1 : 0;
}

// From the end it stays put and returns 0. If the property after the current one has a null text,
// one call passes both.
int32_t PropertyTableIterator::Next() {
  if (IsValid() != 0) ++position_;
  while (IsValid() != 0 && GetValue() == nullptr) ++position_;
  return IsValid();
}

}  // namespace lumenhall
