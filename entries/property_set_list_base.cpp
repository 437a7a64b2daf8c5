/*
 * Hands out an entry's property sets either as a copied snapshot to walk or as a direct pointer to
 * the first table.
 */
#include "entries/property_set_list_base.h"

#include "entries/property_set_snapshot_iterator.h"

namespace lumenhall {

PropertySetIterator* PropertySetListBase::CreateSetIterator() {
  return new PropertySetSnapshotIterator(sets_);
}

PropertyTable* PropertySetListBase::GetFirstSet() {
  return sets_.empty() ? nullptr : &sets_.front();
}

}  // namespace lumenhall
