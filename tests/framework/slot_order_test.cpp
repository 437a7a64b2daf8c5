// A host built elsewhere calls every interface by slot number, so each operation
// must stay at its index and a class must add no slot before the ones it adds on
// purpose.
//
// On this layout a virtual destructor takes two entries (the complete and the
// deleting destructor), so slot N of a table that has a destructor before it
// is entry N + 1 here.
#include <gtest/gtest.h>

#include <cstddef>

#include "directory/root_folder_handle.h"
#include "framework/forwarding_entry.h"
#include "framework/notification_source.h"
#include "framework/property_table.h"
#include "lumenhall/host.h"
#include "tests/framework/vtable_index.h"

namespace lumenhall {
namespace {

using testing::ExpectSlots;
using testing::VtableIndex;

// Derived probes show where each destructor sits: the first function a class
// adds after the interface's last slot lands two entries past a final destructor.
struct EntryProbe : FileSystemEntry {
  virtual void Probe() = 0;
};
struct ComponentProbe : Component {
  virtual void Probe() = 0;
};
struct PropertyIteratorProbe : PropertyIterator {
  virtual void Probe() = 0;
};
struct ByteStreamProbe : ByteStream {
  virtual void Probe() = 0;
};
struct ForwardingEntryProbe : ForwardingEntry {
  virtual void Probe() = 0;
};
struct RootFolderHandleProbe : RootFolderHandle {
  virtual void Probe() = 0;
};
struct ForwardingSourceProbe : ForwardingSource {
  virtual void Probe() = 0;
};
struct ForwardingObserverProbe : ForwardingObserver {
  virtual void Probe() = 0;
};

TEST(SlotOrder, FileSystemEntry) {
  ExpectSlots({
      {"Clone", VtableIndex(&FileSystemEntry::Clone), 0},
      {"GetName", VtableIndex(&FileSystemEntry::GetName), 1},
      {"GetSize", VtableIndex(&FileSystemEntry::GetSize), 2},
      {"GetComponentCount", VtableIndex(&FileSystemEntry::GetComponentCount), 3},
      {"GetComponent", VtableIndex(&FileSystemEntry::GetComponent), 4},
      {"FindComponent", VtableIndex(&FileSystemEntry::FindComponent), 5},
      {"GetFirstChild", VtableIndex(&FileSystemEntry::GetFirstChild), 6},
      {"GetNextChild", VtableIndex(&FileSystemEntry::GetNextChild), 7},
      {"EndEnumeration", VtableIndex(&FileSystemEntry::EndEnumeration), 8},
      {"OpenStream", VtableIndex(&FileSystemEntry::OpenStream), 9},
      {"GetContentLength", VtableIndex(&FileSystemEntry::GetContentLength), 10},
      {"GetModifiedTime", VtableIndex(&FileSystemEntry::GetModifiedTime), 11},
      {"GetAccessedTime", VtableIndex(&FileSystemEntry::GetAccessedTime), 12},
      {"GetCreatedTime", VtableIndex(&FileSystemEntry::GetCreatedTime), 13},
      {"IsFolder", VtableIndex(&FileSystemEntry::IsFolder), 14},
      {"destructor last (slot 15, two entries)", VtableIndex(&EntryProbe::Probe), 17},
  });
}

// The forwarding entry adds one slot after the entry's destructor and the root
// folder handle one more; the faces the host reaches through components (the
// notification source) and through Attach (the observer) keep their own
// interfaces' tables and add nothing to the entry's.
TEST(SlotOrder, ForwardingEntryAndRootFolderHandleEndAtTheirLastSlot) {
  ExpectSlots({
      {"ForwardingEntry::GetName (slot 1)", VtableIndex(&ForwardingEntry::GetName), 1},
      {"ForwardingEntry::IsFolder (slot 14)", VtableIndex(&ForwardingEntry::IsFolder), 14},
      {"ForwardingEntry::AdoptComponents (slot 16)", VtableIndex(&ForwardingEntry::AdoptComponents),
       17},
      {"ForwardingEntry ends after AdoptComponents (slot 17 free)",
       VtableIndex(&ForwardingEntryProbe::Probe), 18},
      {"RootFolderHandle::Clone (slot 0)", VtableIndex(&RootFolderHandle::Clone), 0},
      {"RootFolderHandle::MakeHandle (slot 17)", VtableIndex(&RootFolderHandle::MakeHandle), 18},
      {"RootFolderHandle ends after MakeHandle (slot 18 free)",
       VtableIndex(&RootFolderHandleProbe::Probe), 19},
      {"source face Attach (slot 2)", VtableIndex(&ForwardingSource::Attach), 3},
      {"source face Detach (slot 3)", VtableIndex(&ForwardingSource::Detach), 4},
      {"source face GetPublishedTypes (slot 4)", VtableIndex(&ForwardingSource::GetPublishedTypes),
       5},
      {"source face adds nothing", VtableIndex(&ForwardingSourceProbe::Probe), 6},
      {"observer face OnNotify (slot 1)", VtableIndex(&ForwardingObserver::OnNotify), 2},
      {"observer face adds nothing", VtableIndex(&ForwardingObserverProbe::Probe), 3},
  });
}

TEST(SlotOrder, ComponentsAndNotifications) {
  ExpectSlots({
      {"Component::GetId", VtableIndex(&Component::GetId), 0},
      {"Component destructor (slot 1)", VtableIndex(&ComponentProbe::Probe), 3},
      {"Notification destructor first, GetType", VtableIndex(&Notification::GetType), 2},
      {"NotificationObserver destructor first, OnNotify",
       VtableIndex(&NotificationObserver::OnNotify), 2},
      {"NotificationSource::GetId", VtableIndex(&NotificationSourceInterface::GetId), 0},
      {"NotificationSource::Attach", VtableIndex(&NotificationSourceInterface::Attach), 3},
      {"NotificationSource::Detach", VtableIndex(&NotificationSourceInterface::Detach), 4},
      {"NotificationSource::GetPublishedTypes",
       VtableIndex(&NotificationSourceInterface::GetPublishedTypes), 5},
      {"framework NotificationSource::Attach", VtableIndex(&NotificationSource::Attach), 3},
  });
}

TEST(SlotOrder, PropertySetsAndStreams) {
  ExpectSlots({
      {"PropertySet::GetCount", VtableIndex(&PropertySet::GetCount), 0},
      {"PropertySet::CreateIterator", VtableIndex(&PropertySet::CreateIterator), 1},
      {"PropertySet::Get", VtableIndex(&PropertySet::Get), 2},
      {"PropertyTable::Set after the destructor (slot 4)", VtableIndex(&PropertyTable::Set), 5},
      {"PropertyIterator::GetKey", VtableIndex(&PropertyIterator::GetKey), 0},
      {"PropertyIterator::GetValue", VtableIndex(&PropertyIterator::GetValue), 1},
      {"PropertyIterator::IsValid", VtableIndex(&PropertyIterator::IsValid), 2},
      {"PropertyIterator::Next", VtableIndex(&PropertyIterator::Next), 3},
      {"PropertyIterator destructor (slot 4)", VtableIndex(&PropertyIteratorProbe::Probe), 6},
      {"ByteStream::Read", VtableIndex(&ByteStream::Read), 0},
      {"ByteStream::Seek", VtableIndex(&ByteStream::Seek), 1},
      {"ByteStream::LastError", VtableIndex(&ByteStream::LastError), 2},
      {"ByteStream destructor (slot 3)", VtableIndex(&ByteStreamProbe::Probe), 5},
  });
}

TEST(SlotOrder, EntryTimeIsNineFieldsInOrder) {
  const size_t offsets[] = {
      offsetof(EntryTime, milliseconds), offsetof(EntryTime, second), offsetof(EntryTime, minute),
      offsetof(EntryTime, hour),         offsetof(EntryTime, day),    offsetof(EntryTime, month),
      offsetof(EntryTime, year),         offsetof(EntryTime, zone),   offsetof(EntryTime, daylight),
  };
  for (size_t i = 0; i < std::size(offsets); ++i) EXPECT_EQ(offsets[i], 4 * i) << "field " << i;
  EXPECT_EQ(sizeof(EntryTime), 36u);
}

}  // namespace
}  // namespace lumenhall
