// Reads the vtable index of a virtual member function from its pointer to
// member, so tests can hold the host interfaces to their slot order.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace lumenhall::testing {

// Itanium C++ ABI: a pointer to a virtual member is two words. On x86 its first
// word holds 1 + the byte offset of the function's vtable entry; on ARM the
// first word holds the offset and bit 0 of the second marks it virtual.
// -1 for a non-virtual member. A virtual destructor fills two entries.
template <typename Method>
std::ptrdiff_t VtableIndex(Method method) {
  static_assert(sizeof(Method) == 2 * sizeof(void*), "Itanium pointer to member");
  struct {
    uintptr_t pointer;
    ptrdiff_t adjustment;
  } raw;
  std::memcpy(&raw, &method, sizeof raw);
#if defined(__arm__) || defined(__aarch64__)
  if ((raw.adjustment & 1) == 0) return -1;
  return static_cast<std::ptrdiff_t>(raw.pointer / sizeof(void*));
#else
  if ((raw.pointer & 1) == 0) return -1;
  return static_cast<std::ptrdiff_t>((raw.pointer - 1) / sizeof(void*));
#endif
}

// A class derived from Class that adds one virtual function: that function
// takes the first entry after Class's table. Never constructed.
template <typename Class>
struct EndProbe : Class {
  virtual void FirstFreeSlot() = 0;
};

// The index of the first entry after Class's table: where Class's table ends.
template <typename Class>
std::ptrdiff_t FirstFreeIndex() {
  return VtableIndex(&EndProbe<Class>::FirstFreeSlot);
}

// The entry that host slot `slot` takes on this layout when the interface's
// virtual destructor stands before it: the destructor fills two entries here
// (the complete and the deleting destructor) where the host counts one slot.
constexpr std::ptrdiff_t AfterDestructor(std::ptrdiff_t slot) { return slot + 1; }

// One row of a slot test: the index read from the pointer to member and the
// index the host's slot number means on this layout.
struct SlotCase {
  std::string name;
  std::ptrdiff_t index;
  std::ptrdiff_t expected;
};

inline void ExpectSlots(const std::vector<SlotCase>& cases) {
  for (const SlotCase& slot : cases) {
    SCOPED_TRACE(slot.name);
    EXPECT_EQ(slot.index, slot.expected);
  }
}

// The entry's fifteen operations at the host's slots 0 to 14, as Class (the entry interface or
// a class the host reaches as an entry) holds them; each row is named "<name>::<operation>".
template <typename Class>
std::vector<SlotCase> EntrySlots(const std::string& name) {
  const std::pair<const char*, std::ptrdiff_t> operations[] = {
      {"Clone", VtableIndex(&Class::Clone)},
      {"GetName", VtableIndex(&Class::GetName)},
      {"GetSize", VtableIndex(&Class::GetSize)},
      {"GetComponentCount", VtableIndex(&Class::GetComponentCount)},
      {"GetComponent", VtableIndex(&Class::GetComponent)},
      {"FindComponent", VtableIndex(&Class::FindComponent)},
      {"GetFirstChild", VtableIndex(&Class::GetFirstChild)},
      {"GetNextChild", VtableIndex(&Class::GetNextChild)},
      {"EndEnumeration", VtableIndex(&Class::EndEnumeration)},
      {"OpenStream", VtableIndex(&Class::OpenStream)},
      {"GetContentLength", VtableIndex(&Class::GetContentLength)},
      {"GetModifiedTime", VtableIndex(&Class::GetModifiedTime)},
      {"GetAccessedTime", VtableIndex(&Class::GetAccessedTime)},
      {"GetCreatedTime", VtableIndex(&Class::GetCreatedTime)},
      {"IsFolder", VtableIndex(&Class::IsFolder)},
  };
  std::vector<SlotCase> cases;
  for (const auto& [operation, index] : operations) {
    std::ptrdiff_t slot = static_cast<std::ptrdiff_t>(cases.size());
    cases.push_back(
        {name + "::" + operation + " (slot " + std::to_string(slot) + ")", index, slot});
  }
  return cases;
}

}  // namespace lumenhall::testing
