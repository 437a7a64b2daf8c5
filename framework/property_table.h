// The property sets that entries hand to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lumenhall/host.h"

namespace lumenhall {

// A table from property identifier (ascending, signed) to a text. Iterators hand
// out the table's own texts: a table must not be changed or destroyed while an
// iterator made from it is in use. One thread at a time.
//
// A text is either the table's own copy (Set) or one it shares with whoever made
// the table (Share: an entry's table shares the texts of the entry's record, so
// that each text is held once). A copy of a table, or a table copied from any
// set, owns copies of every text, shared or not, so it lives on by itself.
//
// The properties live in one vector in identifier order; a text keeps its buffer
// when the vector moves it, so a text handed out stays valid while other
// properties are added or removed.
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
  // As Set, but stores text itself, not a copy: the caller keeps it unchanged and
  // alive for as long as this table holds it (copies of the table own theirs).
  void Share(int32_t key, const char16_t* text);

  // Room for that many properties, so that adding them moves nothing.
  void Reserve(size_t count) { properties_.reserve(count); }

  // Empties the table, then copies every property of source that has a text
  // (through source's iterator; none when it gives no iterator).
  void CopyFrom(PropertySet& source);

  // Identifier and text (never null), ascending by identifier; owned is set when
  // the text is the table's own copy.
  struct Property {
    int32_t key;
    const char16_t* text;
    std::unique_ptr<char16_t[]> owned;
  };
  const std::vector<Property>& Properties() const { return properties_; }

 private:
  // The first property whose identifier is not below key.
  std::vector<Property>::iterator LowerBound(int32_t key);
  // Puts text (null removes) under key; owned holds it when it is the table's own.
  void Put(int32_t key, const char16_t* text, std::unique_ptr<char16_t[]> owned);
  void CopyProperties(const PropertyTable& other);

  std::vector<Property> properties_;
};

}  // namespace lumenhall
