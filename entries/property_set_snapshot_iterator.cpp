/*
 * Steps through the copied tables by position; with two tables, Next gives 1 and then 0 however
 * often it is called.
 */
#include "entries/property_set_snapshot_iterator.h"

namespace lumenhall {

PropertyTable* PropertySetSnapshotIterator::GetCurrent() {
  return IsValid() != 0 ? &snapshot_[position_] : nullptr;
}

int32_t PropertySetSnapshotIterator::Next() {
  if (IsValid() != 0) ++position_;
  return IsValid();
}

}  // namespace lumenhall
