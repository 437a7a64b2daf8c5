/*
 * Stores texts in a vector sorted by identifier, which Get and Set search by halving through
 * LowerBound. CopyFrom fills a table from any set through that set's iterator.
 */
#include "framework/property_table.h"

#include <algorithm>
#include <memory>

#include "framework/property_table_iterator.h"

namespace lumenhall {

PropertyTable::PropertyTable(PropertySet& source) {
  CopyFrom(source);
}

PropertyTable::PropertyTable(const PropertyTable& other) : properties_(other.properties_) {}

PropertyTable& PropertyTable::operator=(const PropertyTable& other) {
  if (&other != this) properties_ = other.properties_;
  return *this;
}

PropertyIterator* PropertyTable::CreateIterator() {
  return new PropertyTableIterator(*this);
}

std::vector<PropertyTable::Property>::iterator PropertyTable::LowerBound(int32_t key) {
  // With identifiers 2, 5 and 9, key 5 finds 5 itself and key 6 finds 9, the place before which
  // Set inserts 6. Callers must therefore compare the identifier, and check for the end first.
  return std::lower_bound(properties_.begin(), properties_.end(), key,
                          [](const Property& property, int32_t k) { return property.first < k; });
}

const char16_t* PropertyTable::Get(int32_t key) {
  auto found = LowerBound(key);
  return found != properties_.end() && found->first == key ? found->second.Text() : nullptr;
}

void PropertyTable::Set(int32_t key, const char16_t* text) {
  auto found = LowerBound(key);
  const bool present = found != properties_.end() && found->first == key;
  if (text == nullptr) {
    if (present) properties_.erase(found);
  } else if (present) {
    found->second = WideString(text);
  } else {
    properties_.emplace(found, key, WideString(text));
  }
}

void PropertyTable::CopyFrom(PropertySet& source) {
  std::unique_ptr<PropertyIterator, ObjectDeleter> iterator(source.CreateIterator());
  if (iterator == nullptr) {
    properties_.clear();
    return;
  }
  // Copied aside and swapped in at the end, so a table may copy itself. Set keeps the
  // identifiers in order and the last text of an identifier that comes twice.
  PropertyTable copied;
  for (; iterator->IsValid() != 0; iterator->Next()) {
    if (iterator->GetValue() != nullptr) copied.Set(iterator->GetKey(), iterator->GetValue());
  }
  // The iterator may point at this table's old texts, which die with copied on return, so it is
  // released before the swap.
  iterator.reset();
  properties_.swap(copied.properties_);
}

}  // namespace lumenhall
