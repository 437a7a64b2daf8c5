// The host calls the network root by slot: it must answer the named folder's
// table and add nothing but its destructor (the browse source of its folders
// is a member object, not a base whose operation would take a slot).
#include <gtest/gtest.h>

#include "directory/network_root.h"
#include "tests/framework/vtable_index.h"

namespace lumenhall {
namespace {

using testing::ExpectSlots;
using testing::VtableIndex;

// The first function a class adds after the root's last slot.
struct NetworkRootProbe : NetworkRoot {
  virtual void Probe() = 0;
};

TEST(SlotOrder, NetworkRootAddsNothingToTheNamedFolderTable) {
  // The destructor takes two entries (complete and deleting), so the slots the
  // media entries add after it are one index further on.
  ExpectSlots({
      {"Clone", VtableIndex(&NetworkRoot::Clone), 0},
      {"GetName", VtableIndex(&NetworkRoot::GetName), 1},
      {"GetSize", VtableIndex(&NetworkRoot::GetSize), 2},
      {"GetComponentCount", VtableIndex(&NetworkRoot::GetComponentCount), 3},
      {"GetComponent", VtableIndex(&NetworkRoot::GetComponent), 4},
      {"FindComponent", VtableIndex(&NetworkRoot::FindComponent), 5},
      {"GetFirstChild", VtableIndex(&NetworkRoot::GetFirstChild), 6},
      {"GetNextChild", VtableIndex(&NetworkRoot::GetNextChild), 7},
      {"EndEnumeration", VtableIndex(&NetworkRoot::EndEnumeration), 8},
      {"OpenStream", VtableIndex(&NetworkRoot::OpenStream), 9},
      {"GetContentLength", VtableIndex(&NetworkRoot::GetContentLength), 10},
      {"GetModifiedTime", VtableIndex(&NetworkRoot::GetModifiedTime), 11},
      {"GetAccessedTime", VtableIndex(&NetworkRoot::GetAccessedTime), 12},
      {"GetCreatedTime", VtableIndex(&NetworkRoot::GetCreatedTime), 13},
      {"IsFolder", VtableIndex(&NetworkRoot::IsFolder), 14},
      {"AddChild (after the destructor's two)", VtableIndex(&NetworkRoot::AddChild), 17},
      {"RemoveChild", VtableIndex(&NetworkRoot::RemoveChild), 18},
      {"RemoveAllChildren, the last slot", VtableIndex(&NetworkRoot::RemoveAllChildren), 19},
      {"nothing after it", VtableIndex(&NetworkRootProbe::Probe), 20},
  });
}

}  // namespace
}  // namespace lumenhall
