// The host calls the network root by slot: it must answer the named folder's
// table and add nothing but its destructor (the browse source of its folders
// is a member object, not a base whose operation would take a slot).
#include <gtest/gtest.h>

#include "directory/network_root.h"
#include "tests/framework/vtable_index.h"

namespace lumenhall {
namespace {

using testing::AfterDestructor;
using testing::EntrySlots;
using testing::ExpectSlots;
using testing::FirstFreeIndex;
using testing::VtableIndex;

TEST(SlotOrder, NetworkRootAddsNothingToTheNamedFolderTable) {
  ExpectSlots(EntrySlots<NetworkRoot>("NetworkRoot"));
  ExpectSlots({
      {"AddChild (slot 16)", VtableIndex(&NetworkRoot::AddChild), AfterDestructor(16)},
      {"RemoveChild (slot 17)", VtableIndex(&NetworkRoot::RemoveChild), AfterDestructor(17)},
      {"RemoveAllChildren, the last slot (18)", VtableIndex(&NetworkRoot::RemoveAllChildren),
       AfterDestructor(18)},
      {"nothing after it: slot 19 free", FirstFreeIndex<NetworkRoot>(), AfterDestructor(19)},
  });
}

}  // namespace
}  // namespace lumenhall
