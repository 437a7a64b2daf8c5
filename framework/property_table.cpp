#include "framework/property_table.h"

#include "framework/property_table_iterator.h"

namespace lumenhall {

PropertyTable::PropertyTable(PropertySet& source) {
  CopyFrom(source);
}

PropertyTable::PropertyTable(const PropertyTable& other) {
  *this = other;
}

PropertyTable& PropertyTable::operator=(const PropertyTable& other) {
  if (&other == this) return *this;
  properties_.clear();
  for (const auto& [key, text] : other.properties_) Set(key, text->Text());
  return *this;
}

PropertyIterator* PropertyTable::CreateIterator() {
  return new PropertyTableIterator(*this);
}

const char16_t* PropertyTable::Get(int32_t key) {
  auto found = properties_.find(key);
  return found != properties_.end() ? found->second->Text() : nullptr;
}

void PropertyTable::Set(int32_t key, const char16_t* text) {
  properties_.erase(key);
  if (text != nullptr) properties_.emplace(key, std::make_unique<WideString>(text));
}

void PropertyTable::CopyFrom(PropertySet& source) {
  std::unique_ptr<PropertyIterator, ObjectDeleter> iterator(source.CreateIterator());
  if (iterator == nullptr) {
    properties_.clear();
    return;
  }
  // Copied aside and swapped in at the end, so a table may copy itself.
  std::map<int32_t, std::unique_ptr<WideString>> copied;
  for (; iterator->IsValid() != 0; iterator->Next()) {
    if (iterator->GetValue() != nullptr) {
      copied[iterator->GetKey()] = std::make_unique<WideString>(iterator->GetValue());
    }
  }
  iterator.reset();
  properties_.swap(copied);
}

}  // namespace lumenhall
