// A host built elsewhere calls every interface by slot number, so each operation
// must stay at its slot and a class must add no slot before the ones it adds on
// purpose. The numbers are the host's; AfterDestructor turns a slot behind the
// destructor into this layout's index.
#include <gtest/gtest.h>

#include "entries/media_entry.h"
#include "entries/media_folder_entry.h"
#include "entries/media_item_entry.h"
#include "entries/media_object_record.h"
#include "entries/named_folder_entry.h"
#include "lumenhall/host.h"
#include "tests/framework/vtable_index.h"

namespace lumenhall {
namespace {

using testing::AfterDestructor;
using testing::EntrySlots;
using testing::ExpectSlots;
using testing::FirstFreeIndex;
using testing::VtableIndex;

// FirstFreeIndex shows where a class's table ends: the concrete classes add no
// slot of their own.
TEST(SlotOrder, MediaEntriesAddThreeSlotsAfterTheDestructor) {
  ExpectSlots(EntrySlots<MediaItemEntry>("MediaItemEntry"));
  ExpectSlots(EntrySlots<MediaFolderEntry>("MediaFolderEntry"));
  ExpectSlots(EntrySlots<NamedFolderEntry>("NamedFolderEntry"));
  ExpectSlots({
      {"AddChild (slot 16)", VtableIndex(&MediaEntry::AddChild), AfterDestructor(16)},
      {"RemoveChild (slot 17)", VtableIndex(&MediaEntry::RemoveChild), AfterDestructor(17)},
      {"RemoveAllChildren (slot 18)", VtableIndex(&MediaEntry::RemoveAllChildren),
       AfterDestructor(18)},
      {"MediaItemEntry adds nothing: slot 19 free", FirstFreeIndex<MediaItemEntry>(),
       AfterDestructor(19)},
      {"MediaFolderEntry adds nothing: slot 19 free", FirstFreeIndex<MediaFolderEntry>(),
       AfterDestructor(19)},
      {"NamedFolderEntry adds nothing: slot 19 free", FirstFreeIndex<NamedFolderEntry>(),
       AfterDestructor(19)},
  });
}

TEST(SlotOrder, MediaObjectRecordReadsInTheirOwnOrder) {
  ExpectSlots({
      {"GetServerUdn", VtableIndex(&MediaObjectRecord::GetServerUdn), 0},
      {"GetTitle", VtableIndex(&MediaObjectRecord::GetTitle), 1},
      {"GetResourceUrl", VtableIndex(&MediaObjectRecord::GetResourceUrl), 2},
      {"GetSizeText", VtableIndex(&MediaObjectRecord::GetSizeText), 3},
      {"GetMimeType", VtableIndex(&MediaObjectRecord::GetMimeType), 4},
      {"GetObjectId", VtableIndex(&MediaObjectRecord::GetObjectId), 5},
      {"GetCreator", VtableIndex(&MediaObjectRecord::GetCreator), 6},
      {"GetClassText", VtableIndex(&MediaObjectRecord::GetClassText), 7},
  });
}

TEST(SlotOrder, PropertySetListAndItsIterator) {
  ExpectSlots({
      {"PropertySetList::GetId", VtableIndex(&PropertySetList::GetId), 0},
      {"PropertySetList::CreateSetIterator (slot 2)",
       VtableIndex(&PropertySetList::CreateSetIterator), AfterDestructor(2)},
      {"PropertySetList::GetFirstSet (slot 3)", VtableIndex(&PropertySetList::GetFirstSet),
       AfterDestructor(3)},
      {"PropertySetIterator::GetCurrent", VtableIndex(&PropertySetIterator::GetCurrent), 0},
      {"PropertySetIterator::IsValid", VtableIndex(&PropertySetIterator::IsValid), 1},
      {"PropertySetIterator::Next", VtableIndex(&PropertySetIterator::Next), 2},
      {"PropertySetIterator destructor last: slot 4 free", FirstFreeIndex<PropertySetIterator>(),
       AfterDestructor(4)},
  });
}

}  // namespace
}  // namespace lumenhall
