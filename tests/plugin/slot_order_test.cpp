// A host built elsewhere calls the module's objects by slot number: the classes
// that the module hands out (driver, volume, its refresh face, the root folder
// handle) hold exactly their interfaces' slots and the ones they add on purpose.
// FirstFreeIndex shows where a class's table ends; slot numbers are the host's,
// and AfterDestructor turns a slot behind the destructor into this layout's index.
#include <gtest/gtest.h>

#include "directory/root_folder_handle.h"
#include "lumenhall/host.h"
#include "plugin/driver.h"
#include "tests/framework/vtable_index.h"

namespace lumenhall {
namespace {

using testing::AfterDestructor;
using testing::EntrySlots;
using testing::ExpectSlots;
using testing::FirstFreeIndex;
using testing::VtableIndex;

TEST(SlotOrder, DriverVolumeRefreshAndRootFolderHandle) {
  ExpectSlots(EntrySlots<RootFolderHandle>("RootFolderHandle"));
  ExpectSlots({
      {"GetVolumeCount", VtableIndex(&FileSystemDriver::GetVolumeCount), 0},
      {"GetVolume", VtableIndex(&FileSystemDriver::GetVolume), 1},
      {"driver GetComponentCount", VtableIndex(&FileSystemDriver::GetComponentCount), 2},
      {"driver GetComponent", VtableIndex(&FileSystemDriver::GetComponent), 3},
      {"driver FindComponent", VtableIndex(&FileSystemDriver::FindComponent), 4},
      {"driver destructor last: slot 6 free", FirstFreeIndex<FileSystemDriver>(),
       AfterDestructor(6)},
      {"GetKind", VtableIndex(&NetworkVolume::GetKind), 0},
      {"GetName", VtableIndex(&NetworkVolume::GetName), 1},
      {"volume GetComponentCount", VtableIndex(&NetworkVolume::GetComponentCount), 2},
      {"volume GetComponent", VtableIndex(&NetworkVolume::GetComponent), 3},
      {"volume FindComponent", VtableIndex(&NetworkVolume::FindComponent), 4},
      {"GetRootFolder", VtableIndex(&NetworkVolume::GetRootFolder), 5},
      {"volume destructor last: slot 7 free", FirstFreeIndex<NetworkVolume>(), AfterDestructor(7)},
      {"VolumeRefresh GetId", VtableIndex(&VolumeRefresh::GetId), 0},
      {"VolumeRefresh Refresh after the destructor (slot 2)", VtableIndex(&VolumeRefresh::Refresh),
       AfterDestructor(2)},
      {"Driver adds nothing: slot 6 free", FirstFreeIndex<Driver>(), AfterDestructor(6)},
      {"Volume adds nothing: slot 7 free", FirstFreeIndex<Volume>(), AfterDestructor(7)},
      {"the refresh face's Refresh (slot 2)", VtableIndex(&VolumeRefreshSide::Refresh),
       AfterDestructor(2)},
      {"the refresh face adds nothing: slot 3 free", FirstFreeIndex<VolumeRefreshSide>(),
       AfterDestructor(3)},
      {"RootFolderHandle::MakeHandle (slot 17)", VtableIndex(&RootFolderHandle::MakeHandle),
       AfterDestructor(17)},
      {"RootFolderHandle ends after MakeHandle: slot 18 free", FirstFreeIndex<RootFolderHandle>(),
       AfterDestructor(18)},
  });
}

}  // namespace
}  // namespace lumenhall
