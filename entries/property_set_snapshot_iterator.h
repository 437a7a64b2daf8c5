// Walks a deep copy of an entry's property sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/property_table.h"
#include "lumenhall/host.h"

namespace lumenhall {

// The tables are copies with copies of their texts: they stay valid after the
// entry changes or dies, until the iterator is destroyed.
class PropertySetSnapshotIterator : public PropertySetIterator {
 public:
  LUMENHALL_HOST_DESTRUCTOR(PropertySetSnapshotIterator)
  explicit PropertySetSnapshotIterator(std::vector<PropertyTable> snapshot)
      : snapshot_(std::move(snapshot)) {}

  // Owned by the iterator; null past the end.
  PropertyTable* GetCurrent() override;
  int32_t IsValid() override { return position_ < snapshot_.size() ? 1 : 0; }
  // One table on (none past the end), then IsValid.
  int32_t Next() override;

 private:
  std::vector<PropertyTable> snapshot_;
  size_t position_ = 0;
};

}  // namespace lumenhall
