// The host calls every interface by slot: each must keep its table's order.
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

using testing::ExpectSlots;
using testing::VtableIndex;

// The first function a class adds after a table's last slot: shows that the
// concrete classes add no slot of their own before it.
struct ItemProbe : MediaItemEntry {
  virtual void Probe() = 0;
};
struct FolderProbe : MediaFolderEntry {
  virtual void Probe() = 0;
};
struct NamedFolderProbe : NamedFolderEntry {
  virtual void Probe() = 0;
};
struct SetIteratorProbe : PropertySetIterator {
  virtual void Probe() = 0;
};

TEST(SlotOrder, MediaEntriesAddThreeSlotsAfterTheDestructor) {
  ExpectSlots({
      {"AddChild (slot 16)", VtableIndex(&MediaEntry::AddChild), 17},
      {"RemoveChild (slot 17)", VtableIndex(&MediaEntry::RemoveChild), 18},
      {"RemoveAllChildren (slot 18)", VtableIndex(&MediaEntry::RemoveAllChildren), 19},
      {"MediaItemEntry adds nothing", VtableIndex(&ItemProbe::Probe), 20},
      {"MediaFolderEntry adds nothing", VtableIndex(&FolderProbe::Probe), 20},
      {"NamedFolderEntry adds nothing", VtableIndex(&NamedFolderProbe::Probe), 20},
      {"MediaItemEntry::OpenStream", VtableIndex(&MediaItemEntry::OpenStream), 9},
      {"MediaFolderEntry::GetFirstChild", VtableIndex(&MediaFolderEntry::GetFirstChild), 6},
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
      {"PropertySetList::CreateSetIterator", VtableIndex(&PropertySetList::CreateSetIterator), 3},
      {"PropertySetList::GetFirstSet", VtableIndex(&PropertySetList::GetFirstSet), 4},
      {"PropertySetIterator::GetCurrent", VtableIndex(&PropertySetIterator::GetCurrent), 0},
      {"PropertySetIterator::IsValid", VtableIndex(&PropertySetIterator::IsValid), 1},
      {"PropertySetIterator::Next", VtableIndex(&PropertySetIterator::Next), 2},
      {"PropertySetIterator destructor (slot 3)", VtableIndex(&SetIteratorProbe::Probe), 5},
  });
}

}  // namespace
}  // namespace lumenhall
