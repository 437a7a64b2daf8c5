/*
 * Checks a folder with a fixed name whose children are added by hand. Unlike a folder that refills
 * itself, it keeps its children across enumerations and copies them when it is cloned. The clone
 * tests build a small tree, clone it, and then destroy the clone or the original to show that
 * neither depends on the other.
 */
#include "entries/named_folder_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "entries/media_item_entry.h"
#include "tests/entries/entry_fixtures.h"
#include "tests/framework/test_entry.h"

namespace lumenhall {
namespace {

using testing::EnumerateAll;
using testing::MakeItem;
using testing::RecordingObserver;
using testing::SourceOf;

// Sorting makes the result independent of the order in which children are enumerated. The names
// are copied, so they stay valid after the folder is gone.
std::vector<std::u16string> Names(FileSystemEntry& folder) {
  std::vector<std::u16string> names;
  for (FileSystemEntry* child : EnumerateAll(folder)) names.emplace_back(child->GetName());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(NamedFolderEntry, FixedNameNoPropertySet) {
  NamedFolderEntry music(u"Music", kAllNotificationTypes);
  EXPECT_EQ(std::u16string(music.GetName()), u"Music");
  EXPECT_TRUE(EnumerateAll(music).empty());
  EXPECT_EQ(music.IsFolder(), 1);
  // The single component is the notification source; there is no property set list to find.
  EXPECT_EQ(music.GetComponentCount(), 1);
  EXPECT_EQ(music.FindComponent(kPropertySetListId), nullptr);

  RecordingObserver observer;
  SourceOf(music)->Attach(&observer, nullptr);
  // The folder takes ownership of the child. The second argument asks for a notification: true
  // here yields kChildrenChanged.
  music.AddChild(new MediaItemEntry(MakeItem(u"a")), true);
  EXPECT_EQ(observer.Types(), (std::vector<int32_t>{kObserverAttached, kChildrenChanged}));
  SourceOf(music)->Detach(&observer);
}

TEST(NamedFolderEntry, DeepCloneSurvivesItsOriginalAndLeavesItIntact) {
  // The list of types ends with 0, which is why two values are read back from the clone below: 4
  // for kChildrenChanged and the terminator.
  const int32_t onlyChanges[] = {kChildrenChanged, 0};
  auto original = std::make_unique<NamedFolderEntry>(u"Root", onlyChanges);
  // This pointer stays usable after the folder is added, because original owns it and outlives its
  // last use.
  auto* sub = new NamedFolderEntry(u"sub", kAllNotificationTypes);
  sub->AddChild(new MediaItemEntry(MakeItem(u"deep")), false);
  original->AddChild(sub, false);
  original->AddChild(new MediaItemEntry(MakeItem(u"a")), false);
  const std::vector<FileSystemEntry*> originals = EnumerateAll(*original);

  std::unique_ptr<FileSystemEntry, ObjectDeleter> clone(original->Clone());
  EXPECT_EQ(std::u16string(clone->GetName()), u"Root");
  const int32_t* published = SourceOf(*clone)->GetPublishedTypes();
  EXPECT_EQ(std::vector<int32_t>(published, published + 2), (std::vector<int32_t>{4, 0}));
  const std::vector<FileSystemEntry*> clones = EnumerateAll(*clone);
  ASSERT_EQ(clones.size(), 2u);
  // No child of the clone may be one of the original's, or both folders would destroy it.
  for (FileSystemEntry* c : clones) {
    EXPECT_EQ(std::find(originals.begin(), originals.end(), c), originals.end());
  }
  EXPECT_EQ(Names(*clone), Names(*original));

  clone.reset();  // the original and its children are untouched
  EXPECT_EQ(EnumerateAll(*original), originals);
  EXPECT_EQ(Names(*sub), std::vector<std::u16string>{u"deep"});

  clone.reset(original->Clone());
  original.reset();  // and the clone outlives the original
  FileSystemEntry* clonedSub = nullptr;
  // The subfolder is found by kind, as it is the one folder among the two children.
  for (FileSystemEntry* c : EnumerateAll(*clone)) {
    if (c->IsFolder() != 0) clonedSub = c;
  }
  ASSERT_NE(clonedSub, nullptr);
  EXPECT_EQ(Names(*clonedSub), std::vector<std::u16string>{u"deep"});
}

// A child that cannot be copied is left out of the clone.
class UncloneableEntry : public testing::TestEntry {
 public:
  // Null stands for an entry that can't be copied; the cloning folder has to test for it before
  // adding the child.
  FileSystemEntry* Clone() override { return nullptr; }
};

TEST(NamedFolderEntry, ChildWithoutCloneIsLeftOut) {
  NamedFolderEntry folder(u"f", kAllNotificationTypes);
  folder.AddChild(new UncloneableEntry, false);
  folder.AddChild(new MediaItemEntry(MakeItem(u"a")), false);
  std::unique_ptr<FileSystemEntry, ObjectDeleter> clone(folder.Clone());
  EXPECT_EQ(Names(*clone), std::vector<std::u16string>{u"a"});
}

}  // namespace
}  // namespace lumenhall
