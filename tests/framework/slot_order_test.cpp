// A host built elsewhere calls every interface by slot number, so each operation
// must stay at its slot and a class must add no slot before the ones it adds on
// purpose. The numbers are the host's; AfterDestructor turns a slot behind the
// destructor into this layout's index.
#include <gtest/gtest.h>

#include <cstddef>

#include "framework/forwarding_entry.h"
#include "framework/notification_source.h"
#include "framework/property_table.h"
#include "lumenhall/host.h"
#include "tests/framework/vtable_index.h"

namespace lumenhall {
namespace {

using testing::AfterDestructor;
using testing::EntrySlots;
using testing::ExpectSlots;
using testing::FirstFreeIndex;
using testing::VtableIndex;

// FirstFreeIndex shows where a class's table ends.
TEST(SlotOrder, FileSystemEntry) {
  ExpectSlots(EntrySlots<FileSystemEntry>("FileSystemEntry"));
  ExpectSlots({
      {"destructor last: slot 16 free", FirstFreeIndex<FileSystemEntry>(), AfterDestructor(16)},
  });
}

// The forwarding entry adds one slot after the entry's destructor; the faces the
// host reaches through components (the notification source) and through Attach
// (the observer) keep their own interfaces' tables and add nothing to the
// entry's. The root folder handle's slot after it is tested with the module.
TEST(SlotOrder, ForwardingEntryEndsAtItsLastSlot) {
  ExpectSlots(EntrySlots<ForwardingEntry>("ForwardingEntry"));
  ExpectSlots({
      {"ForwardingEntry::AdoptComponents (slot 16)", VtableIndex(&ForwardingEntry::AdoptComponents),
       AfterDestructor(16)},
      {"ForwardingEntry ends after AdoptComponents: slot 17 free",
       FirstFreeIndex<ForwardingEntry>(), AfterDestructor(17)},
      {"source face Attach (slot 2)", VtableIndex(&ForwardingSource::Attach), AfterDestructor(2)},
      {"source face Detach (slot 3)", VtableIndex(&ForwardingSource::Detach), AfterDestructor(3)},
      {"source face GetPublishedTypes (slot 4)", VtableIndex(&ForwardingSource::GetPublishedTypes),
       AfterDestructor(4)},
      {"source face adds nothing: slot 5 free", FirstFreeIndex<ForwardingSource>(),
       AfterDestructor(5)},
      {"observer face OnNotify (slot 1)", VtableIndex(&ForwardingObserver::OnNotify),
       AfterDestructor(1)},
      {"observer face adds nothing: slot 2 free", FirstFreeIndex<ForwardingObserver>(),
       AfterDestructor(2)},
  });
}

// The position of the destructor differs between these interfaces and decides which rows need
// AfterDestructor. A destructor can take more than one table entry (two in the Itanium C++ ABI),
// so host numbers behind it cannot be compared directly.
TEST(SlotOrder, ComponentsAndNotifications) {
  // Component has GetId at 0 and its destructor at 1. The notification source keeps these two and
  // goes on with Attach at 2, whereas Notification and NotificationObserver start with the
  // destructor, which puts their first operation at 1. The last row checks that the framework
  // class overrides Attach in place and does not add a second one.
  ExpectSlots({
      {"Component::GetId", VtableIndex(&Component::GetId), 0},
      {"Component destructor last: slot 2 free", FirstFreeIndex<Component>(), AfterDestructor(2)},
      {"Notification destructor first, GetType (slot 1)", VtableIndex(&Notification::GetType),
       AfterDestructor(1)},
      {"NotificationObserver destructor first, OnNotify (slot 1)",
       VtableIndex(&NotificationObserver::OnNotify), AfterDestructor(1)},
      {"NotificationSource::GetId", VtableIndex(&NotificationSourceInterface::GetId), 0},
      {"NotificationSource::Attach (slot 2)", VtableIndex(&NotificationSourceInterface::Attach),
       AfterDestructor(2)},
      {"NotificationSource::Detach (slot 3)", VtableIndex(&NotificationSourceInterface::Detach),
       AfterDestructor(3)},
      {"NotificationSource::GetPublishedTypes (slot 4)",
       VtableIndex(&NotificationSourceInterface::GetPublishedTypes), AfterDestructor(4)},
      {"framework NotificationSource::Attach (slot 2)", VtableIndex(&NotificationSource::Attach),
       AfterDestructor(2)},
  });
}

// In these interfaces the operations come first and the destructor closes the table, so just the
// rows behind it are converted.
TEST(SlotOrder, PropertySetsAndStreams) {
  // PropertySet has three operations at 0 to 2 and its destructor at 3, so Set, which
  // PropertyTable adds, lands at 4. PropertyIterator has four operations, so its destructor is
  // slot 4 and slot 5 is free.
  ExpectSlots({
      {"PropertySet::GetCount", VtableIndex(&PropertySet::GetCount), 0},
      {"PropertySet::CreateIterator", VtableIndex(&PropertySet::CreateIterator), 1},
      {"PropertySet::Get", VtableIndex(&PropertySet::Get), 2},
      {"PropertyTable::Set after the destructor (slot 4)", VtableIndex(&PropertyTable::Set),
       AfterDestructor(4)},
      {"PropertyIterator::GetKey", VtableIndex(&PropertyIterator::GetKey), 0},
      {"PropertyIterator::GetValue", VtableIndex(&PropertyIterator::GetValue), 1},
      {"PropertyIterator::IsValid", VtableIndex(&PropertyIterator::IsValid), 2},
      {"PropertyIterator::Next", VtableIndex(&PropertyIterator::Next), 3},
      {"PropertyIterator destructor last: slot 5 free", FirstFreeIndex<PropertyIterator>(),
       AfterDestructor(5)},
      {"ByteStream::Read", VtableIndex(&ByteStream::Read), 0},
      {"ByteStream::Seek", VtableIndex(&ByteStream::Seek), 1},
      {"ByteStream::LastError", VtableIndex(&ByteStream::LastError), 2},
      {"ByteStream destructor last: slot 4 free", FirstFreeIndex<ByteStream>(), AfterDestructor(4)},
  });
}

// The record is filled through a pointer, so its layout matters to the host just as the slots do.
TEST(SlotOrder, EntryTimeIsNineFieldsInOrder) {
  // Listed in the expected memory order, since the position in this array is what gives each field
  // its required offset.
  const size_t offsets[] = {
      offsetof(EntryTime, milliseconds), offsetof(EntryTime, second), offsetof(EntryTime, minute),
      offsetof(EntryTime, hour),         offsetof(EntryTime, day),    offsetof(EntryTime, month),
      offsetof(EntryTime, year),         offsetof(EntryTime, zone),   offsetof(EntryTime, daylight),
  };
  // Four bytes for each field: year is field 6 and must lie at offset 24.
  for (size_t i = 0; i < std::size(offsets); ++i) EXPECT_EQ(offsets[i], 4 * i) << "field " << i;
  // Nine fields of 4 bytes make 36. The offsets above would not notice a tenth field or padding at
  // the end; the size does.
  EXPECT_EQ(sizeof(EntryTime), 36u);
}

}  // namespace
}  // namespace lumenhall
