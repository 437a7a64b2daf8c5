/*
 * Exercises a folder entry that fills itself from a server. An enumeration started while none is
 * open browses the server and rebuilds the children; one started while another is open shares the
 * children already there. The fixture pairs the folder with a scripted browse source whose answers
 * are keyed by object id and whose call log tells a browse from a reuse. Tests script the answers
 * before they enumerate, move the cursor by hand where the count of open enumerations matters, and
 * use EnumerateAll where a full pass will do.
 */
#include "entries/media_folder_entry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "entries/media_item_entry.h"
#include "tests/entries/entry_fixtures.h"
#include "tests/framework/test_entry.h"

namespace lumenhall {
namespace {

using Rows = std::vector<std::pair<int32_t, std::u16string>>;
using testing::EnumerateAll;
using testing::MakeContainer;
using testing::MakeItem;
using testing::Properties;
using testing::RecordingObserver;
using testing::ScriptedBrowseSource;
using testing::SetListOf;
using testing::SourceOf;

// URL and class stay unset, which is why the folder's property table holds just the title row.
// Object id 0 is the key under which the fixture scripts the root's answer.
MediaObjectRecord ServerRecord() {
  MediaObjectRecord record;
  record.SetServerUdn(u"uuid:server");
  record.SetTitle(u"Friendly Server");
  record.SetObjectId(u"0");
  return record;
}

// A server whose root holds a container and two items.
class FolderTest : public ::testing::Test {
 protected:
  FolderTest() {
    browse_->answers[u"0"] = {MakeContainer(u"Music", u"1"), MakeItem(u"a.mp3", u"U1"),
                              MakeItem(u"b.mp3", u"U2")};
  }
  // Must stay declared before folder_, since members are initialised in declaration order and
  // folder_ takes this pointer. The constructor body scripts the answer after the folder exists,
  // which is early enough because browsing waits for an enumeration.
  std::shared_ptr<ScriptedBrowseSource> browse_ = std::make_shared<ScriptedBrowseSource>();
  MediaFolderEntry folder_{browse_, ServerRecord()};
};

TEST_F(FolderTest, ServerFolderAnswersAndPropertyTable) {
  EXPECT_EQ(std::u16string(folder_.GetName()), u"Friendly Server");
  EXPECT_EQ(Properties(*SetListOf(folder_)->GetFirstSet()), (Rows{{3, u"Friendly Server"}}));
  EXPECT_EQ(folder_.IsFolder(), 1);
  ByteStream* stream = nullptr;
  EXPECT_EQ(folder_.OpenStream(&stream), kEntryNotOpen);
  EXPECT_EQ(folder_.GetContentLength(), 0);
  EXPECT_EQ(folder_.GetComponent(1), folder_.FindComponent(kPropertySetListId));
  EXPECT_TRUE(browse_->calls.empty());  // nothing browsed before an enumeration

  // A folder's table gains a row for each text its record has: the title gives row 3, the class
  // adds row 14, and the URL set below adds row 1 in front.
  MediaObjectRecord album = MakeContainer(u"Album", u"7", u"object.container.album.musicAlbum");
  MediaFolderEntry withClass(browse_, album);
  EXPECT_EQ(Properties(*SetListOf(withClass)->GetFirstSet()),
            (Rows{{3, u"Album"}, {14, u"object.container.album.musicAlbum"}}));
  album.SetResourceUrl(u"http://h/cover");
  MediaFolderEntry withUrl(browse_, album);
  EXPECT_EQ(
      Properties(*SetListOf(withUrl)->GetFirstSet()),
      (Rows{{1, u"http://h/cover"}, {3, u"Album"}, {14, u"object.container.album.musicAlbum"}}));
}

TEST_F(FolderTest, FirstEnumerationPopulatesFromTheServer) {
  RecordingObserver observer;
  // Attached before the populate, so a notification for an added child would show up in the
  // recorded types.
  SourceOf(folder_)->Attach(&observer, nullptr);
  const std::vector<FileSystemEntry*> children = EnumerateAll(folder_);
  EXPECT_EQ(browse_->calls,
            (std::vector<std::pair<std::u16string, std::u16string>>{{u"uuid:server", u"0"}}));
  ASSERT_EQ(children.size(), 3u);
  int folders = 0;
  for (FileSystemEntry* child : children) {
    if (child->IsFolder() != 0) {
      ++folders;
      EXPECT_NE(dynamic_cast<MediaFolderEntry*>(child), nullptr);
      EXPECT_EQ(std::u16string(child->GetName()), u"Music");
    } else {
      EXPECT_NE(dynamic_cast<MediaItemEntry*>(child), nullptr);
    }
  }
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(folder_.OpenEnumerations(), 0);                              // ran to its end
  EXPECT_EQ(observer.Types(), std::vector<int32_t>{kObserverAttached});  // populate is quiet
  // The observer dies at the end of this body, before the fixture's folder does, and a source
  // reports its destruction to whoever is still attached.
  SourceOf(folder_)->Detach(&observer);
}

TEST_F(FolderTest, ChildFoldersBrowseTheirOwnContainer) {
  browse_->answers[u"1"] = {MakeItem(u"c.mp3")};
  FileSystemEntry* music = nullptr;
  // The child pointer stays good after the pass has ended, because children live until their
  // folder populates again or is destroyed.
  for (FileSystemEntry* child : EnumerateAll(folder_)) {
    if (child->IsFolder() != 0) music = child;
  }
  ASSERT_NE(music, nullptr);
  ASSERT_EQ(EnumerateAll(*music).size(), 1u);
  // A child folder combines the server's UDN with its own object id, so Music asks for 1 and not
  // for the root's 0.
  EXPECT_EQ(browse_->calls.back(),
            (std::pair<std::u16string, std::u16string>{u"uuid:server", u"1"}));
}

// The count of open enumerations runs 0, 1, 2, 1, 0, 1, 2. A browse happens on the two starts from
// 0, so the call log holds one entry after the first and two after the second.
TEST_F(FolderTest, OpenEnumerationsCountAndOnlyTheFirstPopulates) {
  FileSystemEntry* first = nullptr;
  FileSystemEntry* second = nullptr;
  ASSERT_EQ(folder_.GetFirstChild(&first), kEntrySuccess);
  EXPECT_EQ(folder_.OpenEnumerations(), 1);
  ASSERT_EQ(folder_.GetFirstChild(&second), kEntrySuccess);  // the first is still open
  EXPECT_EQ(folder_.OpenEnumerations(), 2);
  EXPECT_EQ(browse_->calls.size(), 1u);
  EXPECT_EQ(first, second);  // the same children: not rebuilt

  // A foreign cursor changes nothing.
  MediaItemEntry stranger(MakeItem(u"x"));
  // The stranger was not added to this folder, so neither call can match it to a child. Were these
  // two calls counted as ends, the count would drop to 0 and the next start would destroy the
  // children that first and second point to.
  FileSystemEntry* foreign = &stranger;
  EXPECT_EQ(folder_.GetNextChild(&foreign), kEntryNotFound);
  EXPECT_EQ(folder_.EndEnumeration(&foreign), kEntryNotFound);
  EXPECT_EQ(folder_.OpenEnumerations(), 2);

  EXPECT_EQ(folder_.EndEnumeration(&first), kEntrySuccess);  // ended early
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(folder_.OpenEnumerations(), 1);
  while (second != nullptr) folder_.GetNextChild(&second);  // completed
  EXPECT_EQ(folder_.OpenEnumerations(), 0);

  // Idle again: the next enumeration browses afresh and rebuilds the children,
  // destroying those of the previous populate.
  RecordingObserver oldChild;
  // Destruction is seen through an observer because the child itself can't be read afterwards. No
  // detach follows, as the source is gone by then.
  SourceOf(**folder_.Children().begin())->Attach(&oldChild, nullptr);
  FileSystemEntry* cursor = nullptr;
  folder_.GetFirstChild(&cursor);
  EXPECT_EQ(browse_->calls.size(), 2u);
  EXPECT_EQ(oldChild.Types().back(), kSourceDestroyed);

  // Abandoned without an end: the folder stays open and is not browsed again.
  FileSystemEntry* again = nullptr;
  folder_.GetFirstChild(&again);
  EXPECT_EQ(browse_->calls.size(), 2u);
  EXPECT_EQ(folder_.OpenEnumerations(), 2);
}

TEST_F(FolderTest, FailedBrowseLeavesTheFolderEmptyAndTriesAgainNextTime) {
  browse_->answers.clear();
  RecordingObserver observer;
  SourceOf(folder_)->Attach(&observer, nullptr);
  // Starts non-null, so the null check below proves that the call cleared it.
  FileSystemEntry* cursor = &folder_;
  EXPECT_EQ(folder_.GetFirstChild(&cursor), kEntrySuccess);
  EXPECT_EQ(cursor, nullptr);
  // With no child to stand on, no enumeration is left open. The next start is therefore again a
  // start from 0 and browses a second time.
  EXPECT_EQ(folder_.OpenEnumerations(), 0);
  folder_.GetFirstChild(&cursor);
  EXPECT_EQ(browse_->calls.size(), 2u);
  EXPECT_EQ(observer.Types(), std::vector<int32_t>{kObserverAttached});
  SourceOf(folder_)->Detach(&observer);
}

TEST_F(FolderTest, WithoutRootPopulatingOnlyEmpties) {
  // Without a browse source there is nothing to ask, yet populating still drops the old children,
  // so the entry added by hand is gone.
  MediaFolderEntry orphan(nullptr, ServerRecord());
  orphan.AddChild(new MediaItemEntry(MakeItem(u"left over")), false);
  EXPECT_TRUE(EnumerateAll(orphan).empty());
}

TEST_F(FolderTest, CloneHasNoChildrenUntilItsOwnEnumeration) {
  EXPECT_EQ(EnumerateAll(folder_).size(), 3u);
  std::unique_ptr<FileSystemEntry, ObjectDeleter> clone(folder_.Clone());
  EXPECT_TRUE(static_cast<MediaFolderEntry*>(clone.get())->Children().empty());
  EXPECT_EQ(std::u16string(clone->GetName()), u"Friendly Server");
  EXPECT_EQ(EnumerateAll(*clone).size(), 3u);
  // One browse for the original and one for the clone: they share the browse source but not the
  // children.
  EXPECT_EQ(browse_->calls.size(), 2u);
}

}  // namespace
}  // namespace lumenhall
