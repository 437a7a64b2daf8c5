// The property sets that entries hand to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "lumenhall/host.h"
#include "text/wide_string.h"

namespace lumenhall {

// A table from property identifier (ascending, signed) to an owned text.
// Iterators hand out the table's own texts: a table must not be changed or
// destroyed while an iterator made from it is in use. One thread at a time.
//
// The texts live in one vector in identifier order; a text keeps its buffer when
// the vector moves it, so a text handed out stays valid while other properties
// are added or removed.
class PropertyTable : public PropertySet {
 public:
  PropertyTable() = default;
  // A table holding copies of the texts of any set.
  explicit PropertyTable(PropertySet& source);
  PropertyTable(const PropertyTable& other);
  PropertyTable(PropertyTable&& other) noexcept = default;
  PropertyTable& operator=(const PropertyTable& other);
  PropertyTable& operator=(PropertyTable&& other) noexcept = default;
  ~PropertyTable() = default;
  LUMENHALL_HOST_DESTRUCTOR(PropertyTable)

  int32_t GetCount() override { return static_cast<int32_t>(properties_.size()); }
  // A new PropertyTableIterator, owned by the caller.
  PropertyIterator* CreateIterator() override;
  // Valid until the property is replaced or removed or the table dies.
  const char16_t* Get(int32_t key) override;
  // Removes the property under key, then stores a copy of text there unless
  // text is null: null removes, anything else adds or replaces (an empty text
  // is kept as an empty text).
  virtual void Set(int32_t key, const char16_t* text);

  // Room for that many properties, so that adding them moves nothing.
  void Reserve(size_t count) { properties_.reserve(count); }

  // Empties the table, then copies every property of source that has a text
  // (through source's iterator; none when it gives no iterator).
  void CopyFrom(PropertySet& source);

  // Identifier and text, ascending by identifier.
  using Property = std::pair<int32_t, WideString>;
  const std::vector<Property>& Properties() const { return properties_; }

 private:
  // The first property whose identifier is not below key.
  std::vector<Property>::iterator LowerBound(int32_t key);

  std::vector<Property> properties_;
};

}  // namespace lumenhall
