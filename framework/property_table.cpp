#include "framework/property_table.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "framework/property_table_iterator.h"

namespace lumenhall {

namespace {

std::unique_ptr<char16_t[]> CopyOf(const char16_t* text) {
  const size_t length = std::char_traits<char16_t>::length(text);
  std::unique_ptr<char16_t[]> copy(new char16_t[length + 1]);
  std::memcpy(copy.get(), text, sizeof(char16_t) * (length + 1));
  return copy;
}

}  // namespace

PropertyTable::PropertyTable(PropertySet& source) {
  CopyFrom(source);
}

PropertyTable::PropertyTable(const PropertyTable& other) {
  CopyProperties(other);
}

PropertyTable& PropertyTable::operator=(const PropertyTable& other) {
  if (&other != this) {
    std::vector<Property> old;
    old.swap(properties_);
    CopyProperties(other);
  }
  return *this;
}

void PropertyTable::CopyProperties(const PropertyTable& other) {
  properties_.reserve(other.properties_.size());
  for (const Property& property : other.properties_) {
    std::unique_ptr<char16_t[]> copy = CopyOf(property.text);
    const char16_t* text = copy.get();
    properties_.push_back(Property{property.key, text, std::move(copy)});
  }
}

PropertyIterator* PropertyTable::CreateIterator() {
  return new PropertyTableIterator(*this);
}

std::vector<PropertyTable::Property>::iterator PropertyTable::LowerBound(int32_t key) {
  return std::lower_bound(properties_.begin(), properties_.end(), key,
                          [](const Property& property, int32_t k) { return property.key < k; });
}

const char16_t* PropertyTable::Get(int32_t key) {
  auto found = LowerBound(key);
  return found != properties_.end() && found->key == key ? found->text : nullptr;
}

void PropertyTable::Set(int32_t key, const char16_t* text) {
  // Copied before anything changes: text may be this table's own text under key.
  std::unique_ptr<char16_t[]> copy = text != nullptr ? CopyOf(text) : nullptr;
  const char16_t* stored = copy.get();
  Put(key, stored, std::move(copy));
}

void PropertyTable::Share(int32_t key, const char16_t* text) {
  Put(key, text, nullptr);
}

void PropertyTable::Put(int32_t key, const char16_t* text, std::unique_ptr<char16_t[]> owned) {
  auto found = LowerBound(key);
  const bool present = found != properties_.end() && found->key == key;
  if (text == nullptr) {
    if (present) properties_.erase(found);
  } else if (present) {
    found->text = text;
    found->owned = std::move(owned);
  } else if (found == properties_.end()) {
    properties_.push_back(Property{key, text, std::move(owned)});  // the usual order of adding
  } else {
    properties_.insert(found, Property{key, text, std::move(owned)});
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
