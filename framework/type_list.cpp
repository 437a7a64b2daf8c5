/*
 * Converts between zero-ended lists and sets, and searches lists for a type.
 */
#include "framework/type_list.h"

#include <vector>

#include "lumenhall/host.h"

namespace lumenhall {

namespace {

std::vector<int32_t> ZeroEnded(const std::set<int32_t>& types) {
  std::vector<int32_t> values;
  for (int32_t type : types) {
    if (type != 0) values.push_back(type);
  }
  // Even an empty set yields a readable list: {} becomes 0, and {0, 3} becomes 3, 0.
  values.push_back(0);
  return values;
}

}  // namespace

TypeList::TypeList(const std::set<int32_t>& types) : TypeList(ZeroEnded(types).data()) {}

int32_t TypeList::IndexOf(int32_t value, int32_t start) const {
  if (start < 0) start = 0;
  for (int32_t p = start; p < Length(); ++p) {
    if (Values()[p] == value) return p;
  }
  return -1;
}

std::set<int32_t> TypeList::ToSet() const {
  return std::set<int32_t>(Values(), Values() + Length());
}

TypeList TypeList::AllTypesExcept(const TypeList& list) {
  std::set<int32_t> types;
  // Counting up by one relies on the types having no gaps.
  for (int32_t type = kSourceDestroyed; type <= kLastNotificationType; ++type) {
    if (!list.Contains(type)) types.insert(type);
  }
  return TypeList(types);
}

}  // namespace lumenhall
