/*
 * Keeps the first table inline and later ones in a vector, so further_ holds nothing while
 * hasFirst_ is false.
 */
#include "entries/property_set_list_base.h"

#include <utility>
#include <vector>

#include "entries/property_set_snapshot_iterator.h"

namespace lumenhall {

PropertySetIterator* PropertySetListBase::CreateSetIterator() {
  std::vector<PropertyTable> copies;
  // A first table and two further ones reserve 1 + 2 = 3 slots, so no copy is moved by regrowth.
  copies.reserve((hasFirst_ ? 1 : 0) + further_.size());
  if (hasFirst_) copies.push_back(first_);
  copies.insert(copies.end(), further_.begin(), further_.end());
  return new PropertySetSnapshotIterator(std::move(copies));
}

PropertyTable* PropertySetListBase::GetFirstSet() {
  return hasFirst_ ? &first_ : nullptr;
}

void PropertySetListBase::AddPropertySet(PropertyTable&& table) {
  if (hasFirst_) {
    // first_ stays put, so a pointer from GetFirstSet survives further_ reallocating.
    further_.push_back(std::move(table));
    return;
  }
  first_ = std::move(table);
  hasFirst_ = true;
}

void PropertySetListBase::ClearPropertySets() {
  first_ = PropertyTable();
  hasFirst_ = false;
  further_.clear();
}

}  // namespace lumenhall
