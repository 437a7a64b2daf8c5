// Lists of notification types, as they cross the host contract: zero-ended
// arrays of 32-bit values.
#pragma once

#include <cstdint>
#include <set>

#include "framework/notification_types.h"
#include "text/growable_string.h"

namespace lumenhall {

// A growable list of 32-bit values ended by a zero, with the buffer rules of the
// string classes: a new list owns 6 zero values; room for n values in a list
// whose capacity is below n + 2 grows the buffer to 2n + 2; it never shrinks.
// 0 ends the list, so it is never a member.
class TypeList : public GrowableString<int32_t> {
 public:
  using GrowableString<int32_t>::GrowableString;
  TypeList() = default;
  TypeList(const TypeList&) = default;
  TypeList& operator=(const TypeList& other) {
    Assign(other);
    return *this;
  }
  // The set's members in ascending order; a zero in the set is left out.
  explicit TypeList(const std::set<int32_t>& types);

  // The zero-ended buffer; never null, valid until the list changes or dies.
  const int32_t* Values() const { return Text(); }

  // First position p, start <= p < Length(), holding value; -1 when none.
  int32_t IndexOf(int32_t value, int32_t start = 0) const;
  bool Contains(int32_t value) const { return IndexOf(value) >= 0; }
  // The members as a set.
  std::set<int32_t> ToSet() const;

  // Each notification type (kSourceDestroyed to kLastNotificationType) that list
  // does not hold, ascending.
  static TypeList AllTypesExcept(const TypeList& list);
};

}  // namespace lumenhall
