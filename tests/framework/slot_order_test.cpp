// The host calls every interface by slot: each must keep its table's order.
#include <gtest/gtest.h>

#include <cstddef>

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
      {"destructor last (slot 15)", VtableIndex(&EntryProbe::Probe), 17},
      {"ForwardingEntry::AdoptComponents (slot 16)", VtableIndex(&ForwardingEntry::AdoptComponents),
       17},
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
