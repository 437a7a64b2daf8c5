// The component through which items and folders hand the host their property sets.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "framework/property_table.h"
#include "lumenhall/host.h"

namespace lumenhall {

// A further base of an entry, like its notification source: destroying it
// through its virtual destructor destroys the whole entry, and the entry takes
// it out of its component list first thing in its destructor. Holds the
// entry's property sets in the order they were added: the first one inside the
// entry (every entry has one), any further ones beside it. One thread at a time.
class PropertySetListBase : public PropertySetList {
 public:
  PropertySetListBase(const PropertySetListBase&) = delete;
  PropertySetListBase& operator=(const PropertySetListBase&) = delete;

  uint32_t GetId() override { return kPropertySetListId; }
  // A PropertySetSnapshotIterator over a deep copy of the sets, owned by the
  // caller; it and its tables outlive this entry.
  PropertySetIterator* CreateSetIterator() override;
  // The entry's own first table; null when it has none. Valid while the entry
  // lives and its sets do not change.
  PropertyTable* GetFirstSet() override;

 protected:
  PropertySetListBase() = default;
  ~PropertySetListBase() = default;

  void AddPropertySet(PropertyTable&& table);
  void ClearPropertySets();

 private:
  PropertyTable first_;  // valid when hasFirst_
  bool hasFirst_ = false;
  std::vector<PropertyTable> further_;
};

}  // namespace lumenhall
