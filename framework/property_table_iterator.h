// Walks a PropertyTable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/property_table.h"

namespace lumenhall {

// Takes a snapshot of the table's identifiers and text pointers when made, so
// later additions and removals do not change the walk; the texts stay the
// table's own (see PropertyTable). Visits ascending identifiers, skipping
// properties without a text.
class PropertyTableIterator : public PropertyIterator {
 public:
  LUMENHALL_HOST_DESTRUCTOR(PropertyTableIterator)
  explicit PropertyTableIterator(const PropertyTable& table);

  int32_t GetKey() override;
  const char16_t* GetValue() override;
  int32_t IsValid() override;
  int32_t Next() override;

 private:
  std::vector<std::pair<int32_t, const char16_t*>> snapshot_;
  size_t position_ = 0;
};

}  // namespace lumenhall
