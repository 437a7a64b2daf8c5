/*
 * Checks how a folder entry fills itself from a browse source. The fixture scripts the source's
 * answers by object id; the first enumeration of an idle folder browses and builds the children,
 * and further ones share them while an enumeration is still open. Once the open count is back at
 * 0, the next enumeration browses again and replaces the children. The tests follow this through
 * the source's list of calls, the open count and attached observers, then check what entries
 * report beyond their property table: server position, listing outcome, other resources and server
 * details.
 */
#include "entries/media_folder_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "entries/media_item_entry.h"
#include "tests/entries/entry_fixtures.h"
#include "tests/framework/test_entry.h"
#include "text/conversions.h"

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

// Object id "0" is what the folder asks the source for. No class or URL is set, which is why the
// folder's property table below has a single row.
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
    // Keyed by the object id from ServerRecord, so that browsing folder_ finds this answer; an id
    // without an entry gets no records.
    browse_->answers[u"0"] = {MakeContainer(u"Music", u"1"), MakeItem(u"a.mp3", u"U1"),
                              MakeItem(u"b.mp3", u"U2")};
  }
  // Must stay declared before folder_: members are initialised in declaration order, and folder_
  // takes this pointer. Shared, because the tests build further folders on the same source.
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
  // The same component is reached by index 1 and by its identifier.
  EXPECT_EQ(folder_.GetComponent(1), folder_.FindComponent(kPropertySetListId));
  EXPECT_TRUE(browse_->calls.empty());  // nothing browsed before an enumeration

  MediaObjectRecord album = MakeContainer(u"Album", u"7", u"object.container.album.musicAlbum");
  MediaFolderEntry withClass(browse_, album);
  // A property without a value gets no row: the class adds row 14, and the URL set on the record
  // below adds row 1 in front.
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
  SourceOf(folder_)->Attach(&observer, nullptr);
  const std::vector<FileSystemEntry*> children = EnumerateAll(folder_);
  // One browse served the whole walk, asked with the UDN and object id of the folder's own record.
  EXPECT_EQ(browse_->calls,
            (std::vector<std::pair<std::u16string, std::u16string>>{{u"uuid:server", u"0"}}));
  ASSERT_EQ(children.size(), 3u);
  int folders = 0;
  // Children come in address order, which varies from run to run, so they are told apart by kind
  // and not by index.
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
  SourceOf(folder_)->Detach(&observer);
}

// Each record becomes a child while the browse still runs (the server meanwhile answers the
// next page), in the server's order.
TEST_F(FolderTest, ChildrenAreBuiltAsTheRecordsCome) {
  std::vector<size_t> childrenSoFar;
  // Runs inside the browse, right after each record is taken. Were the children built only once
  // the browse had returned, the sizes read here would be 0, 0, 0 and not 1, 2, 3.
  browse_->afterEachRecord = [&] { childrenSoFar.push_back(folder_.Children().size()); };
  const std::vector<FileSystemEntry*> children = EnumerateAll(folder_);
  EXPECT_EQ(childrenSoFar, (std::vector<size_t>{1, 2, 3}));
  std::vector<int32_t> positions;
  for (FileSystemEntry* child : children) {
    auto* details = static_cast<EntryDetails*>(child->FindComponent(kEntryDetailsId));
    positions.push_back(details->GetServerPosition());
  }
  // The walk goes by address, so the positions arrive in some mixed order; sorting shows that each
  // of 0, 1 and 2 was given once.
  std::sort(positions.begin(), positions.end());
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(FolderTest, ChildFoldersBrowseTheirOwnContainer) {
  // "1" is the object id that the fixture gave the Music container.
  browse_->answers[u"1"] = {MakeItem(u"c.mp3")};
  FileSystemEntry* music = nullptr;
  for (FileSystemEntry* child : EnumerateAll(folder_)) {
    if (child->IsFolder() != 0) music = child;
  }
  ASSERT_NE(music, nullptr);
  ASSERT_EQ(EnumerateAll(*music).size(), 1u);
  // The child folder asks with its own object id, not its parent's, and with the UDN from its own
  // record.
  EXPECT_EQ(browse_->calls.back(),
            (std::pair<std::u16string, std::u16string>{u"uuid:server", u"1"}));
}

TEST_F(FolderTest, OpenEnumerationsCountAndOnlyTheFirstPopulates) {
  FileSystemEntry* first = nullptr;
  FileSystemEntry* second = nullptr;
  ASSERT_EQ(folder_.GetFirstChild(&first), kEntrySuccess);
  EXPECT_EQ(folder_.OpenEnumerations(), 1);
  ASSERT_EQ(folder_.GetFirstChild(&second), kEntrySuccess);  // the first is still open
  EXPECT_EQ(folder_.OpenEnumerations(), 2);
  EXPECT_EQ(browse_->calls.size(), 1u);
  // Equal pointers show that the second enumeration did not rebuild: a rebuild would have
  // destroyed the child that the first cursor still points to.
  EXPECT_EQ(first, second);  // the same children: not rebuilt

  // A foreign cursor changes nothing.
  MediaItemEntry stranger(MakeItem(u"x"));
  FileSystemEntry* foreign = &stranger;
  EXPECT_EQ(folder_.GetNextChild(&foreign), kEntryNotFound);
  EXPECT_EQ(folder_.EndEnumeration(&foreign), kEntryNotFound);
  EXPECT_EQ(folder_.OpenEnumerations(), 2);

  EXPECT_EQ(folder_.EndEnumeration(&first), kEntrySuccess);  // ended early
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(folder_.OpenEnumerations(), 1);
  while (second != nullptr) folder_.GetNextChild(&second);  // completed
  // Both ways of finishing count: EndEnumeration took the number from 2 to 1, and running the
  // second cursor to its end took it to 0.
  EXPECT_EQ(folder_.OpenEnumerations(), 0);

  // Idle again: the next enumeration browses afresh and rebuilds the children,
  // destroying those of the previous populate.
  RecordingObserver oldChild;
  // Watches a child of the previous populate. No Detach follows, because the rebuild below
  // destroys the child while this observer is still alive.
  SourceOf(**folder_.Children().begin())->Attach(&oldChild, nullptr);
  FileSystemEntry* cursor = nullptr;
  folder_.GetFirstChild(&cursor);
  EXPECT_EQ(browse_->calls.size(), 2u);
  EXPECT_EQ(oldChild.Types().back(), kSourceDestroyed);

  // Abandoned without an end: the folder stays open and is not browsed again.
  FileSystemEntry* again = nullptr;
  // The cursor from the rebuild was neither ended nor run out, so this call joins it: the open
  // count becomes 2 and the calls stay at 2.
  folder_.GetFirstChild(&again);
  EXPECT_EQ(browse_->calls.size(), 2u);
  EXPECT_EQ(folder_.OpenEnumerations(), 2);
}

TEST_F(FolderTest, FailedBrowseLeavesTheFolderEmptyAndTriesAgainNextTime) {
  // Without a scripted answer the source hands over no records, so the listing comes out empty.
  browse_->answers.clear();
  RecordingObserver observer;
  SourceOf(folder_)->Attach(&observer, nullptr);
  FileSystemEntry* cursor = &folder_;
  EXPECT_EQ(folder_.GetFirstChild(&cursor), kEntrySuccess);
  EXPECT_EQ(cursor, nullptr);
  // With no child to stand on, the enumeration is over at once. Were it still counted as open, the
  // next GetFirstChild would not browse again and the calls below would stay at 1.
  EXPECT_EQ(folder_.OpenEnumerations(), 0);
  folder_.GetFirstChild(&cursor);
  EXPECT_EQ(browse_->calls.size(), 2u);
  EXPECT_EQ(observer.Types(), std::vector<int32_t>{kObserverAttached});
  SourceOf(folder_)->Detach(&observer);
}

TEST_F(FolderTest, WithoutRootPopulatingOnlyEmpties) {
  MediaFolderEntry orphan(nullptr, ServerRecord());
  // Added by hand, to show that populating removes the earlier children even when there is no
  // source to browse.
  orphan.AddChild(new MediaItemEntry(MakeItem(u"left over")), false);
  EXPECT_TRUE(EnumerateAll(orphan).empty());
}

TEST_F(FolderTest, CloneHasNoChildrenUntilItsOwnEnumeration) {
  EXPECT_EQ(EnumerateAll(folder_).size(), 3u);
  // The clone belongs to the caller, and ObjectDeleter destroys it at the end of the test.
  std::unique_ptr<FileSystemEntry, ObjectDeleter> clone(folder_.Clone());
  EXPECT_TRUE(static_cast<MediaFolderEntry*>(clone.get())->Children().empty());
  EXPECT_EQ(std::u16string(clone->GetName()), u"Friendly Server");
  EXPECT_EQ(EnumerateAll(*clone).size(), 3u);
  // One browse each for the folder and its clone: the clone uses the same source but fills its own
  // set of children.
  EXPECT_EQ(browse_->calls.size(), 2u);
}

// Finds the details by identifier; walking the components by index does not reach them.
EntryDetails* DetailsOf(FileSystemEntry& entry) {
  return static_cast<EntryDetails*>(entry.FindComponent(kEntryDetailsId));
}

// Lets the checks compare by content and keeps null apart from an empty text. Building a
// std::string from a null pointer would be undefined.
std::string Text(const char* text) {
  return text != nullptr ? text : "(null)";
}

// What the program reads beyond the contract: the server's order of the children, and how the
// last listing ended; the host sees the contract's components and properties only.
TEST_F(FolderTest, DetailsGiveTheServersOrderAndHowTheLastListingEnded) {
  // The count and the null at index 2 keep the details out of sight of a caller that walks the
  // components, while FindComponent still gives them.
  EXPECT_EQ(folder_.GetComponentCount(), 2);
  EXPECT_EQ(folder_.GetComponent(2), nullptr);
  ASSERT_NE(DetailsOf(folder_), nullptr);
  EXPECT_EQ(DetailsOf(folder_)->GetId(), kEntryDetailsId);
  // No parent listed this folder, so it has no place in a server's order.
  EXPECT_EQ(DetailsOf(folder_)->GetServerPosition(), -1);

  // One slot per record of the fixture, filled by server position because the walk itself goes by
  // address.
  std::vector<std::string> inServerOrder(3);
  for (FileSystemEntry* child : EnumerateAll(folder_)) {
    int32_t position = DetailsOf(*child)->GetServerPosition();
    ASSERT_TRUE(position >= 0 && position < 3) << position;
    NarrowString name = NarrowFromWide(kCodePageUtf8, child->GetName());
    inServerOrder[static_cast<size_t>(position)] = name.Text();
    std::unique_ptr<FileSystemEntry, ObjectDeleter> clone(child->Clone());
    EXPECT_EQ(DetailsOf(*clone)->GetServerPosition(), position) << "a clone keeps its place";
  }
  EXPECT_EQ(inServerOrder, (std::vector<std::string>{"Music", "a.mp3", "b.mp3"}));

  // The outcome's three texts are failure, cut and damage, in that order. An empty text is
  // expected back as null, so the "failed" case gives "HTTP 500" and two nulls. The order of the
  // cases matters: the last one shows that the text of the case before it is cleared.
  struct Case {
    const char* name;
    ListingOutcome outcome;
    const char* failure;
    const char* cut;
    const char* damage;
  } cases[] = {
      {"whole", {}, nullptr, nullptr, nullptr},
      {"failed", {"HTTP 500", "", ""}, "HTTP 500", nullptr, nullptr},
      {"cut",
       {"", "listing cut at 2 of 3 after 30.0 s", ""},
       nullptr,
       "listing cut at 2 of 3 after 30.0 s",
       nullptr},
      {"damaged answers mended", {"", "", "2 repaired, 1 dropped"}, nullptr, nullptr,
       "2 repaired, 1 dropped"},
      {"whole again: the last listing's outcome replaces the one before", {}, nullptr, nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    browse_->outcomes[u"0"] = c.outcome;
    // Walks to the end, so the open count returns to 0 and the next case really browses again with
    // its own outcome.
    EnumerateAll(folder_);
    EXPECT_EQ(Text(DetailsOf(folder_)->GetDetail(kDetailListingFailure)), Text(c.failure))
        << c.name;
    EXPECT_EQ(Text(DetailsOf(folder_)->GetDetail(kDetailListingCut)), Text(c.cut)) << c.name;
    EXPECT_EQ(Text(DetailsOf(folder_)->GetDetail(kDetailListingDamage)), Text(c.damage))
        << c.name;
  }
}

TEST(EntryDetails, AnItemsDurationAndItsOtherResourcesAServersUdnAndAddress) {
  MediaObjectRecord track = MakeItem(u"a.mp3", u"http://h/a.mp3");
  track.SetDuration("0:03:25.000");
  auto details = std::make_shared<RecordDetails>();
  // Fields in order: URL, protocol info, size, duration, resolution, bitrate.
  details->otherResources = {
      {"http://h/a.flac", "http-get:*:audio/flac:*", "9000", "0:03:25", "", "88200"},
      {"http://h/cover.jpg", "http-get:*:image/jpeg:*", "", "", "160x160", ""}};
  track.SetDetails(details);
  MediaItemEntry item(track);
  EntryDetails* itemDetails = DetailsOf(item);
  ASSERT_NE(itemDetails, nullptr);
  EXPECT_EQ(item.GetComponentCount(), 2);
  // The record's own duration, written with its fraction so that it cannot be mistaken for the
  // "0:03:25" of the first other resource.
  EXPECT_EQ(Text(itemDetails->GetDetail(kDetailDuration)), "0:03:25.000");
  // A detail that does not apply to this kind of entry is null, as is an unknown detail number.
  EXPECT_EQ(itemDetails->GetDetail(kDetailServerUdn), nullptr);
  EXPECT_EQ(itemDetails->GetDetail(0), nullptr);
  ASSERT_EQ(itemDetails->GetOtherResourceCount(), 2);
  // Besides the plain values, the table covers a field left empty, an index past the end (2, with
  // two resources), a negative index and an unknown detail number; each of these gives null.
  struct Case {
    int32_t index;
    int32_t detail;
    const char* text;
  } cases[] = {
      {0, kResourceUrl, "http://h/a.flac"},
      {0, kResourceProtocolInfo, "http-get:*:audio/flac:*"},
      {0, kResourceSize, "9000"},
      {0, kResourceDuration, "0:03:25"},
      {0, kResourceResolution, nullptr},
      {0, kResourceBitrate, "88200"},
      {1, kResourceUrl, "http://h/cover.jpg"},
      {1, kResourceResolution, "160x160"},
      {1, kResourceSize, nullptr},
      {2, kResourceUrl, nullptr},
      {-1, kResourceUrl, nullptr},
      {0, 99, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(itemDetails->GetOtherResource(c.index, c.detail)), Text(c.text))
        << c.index << "/" << c.detail;
  }
  // The property table holds the contract's properties only.
  EXPECT_EQ(Properties(*SetListOf(item)->GetFirstSet()).size(), 5u);

  MediaObjectRecord server = ServerRecord();
  auto serverDetails = std::make_shared<RecordDetails>();
  // Differs from the "uuid:server" in the record itself, so the check below shows that the details
  // are the source of the answer.
  serverDetails->serverUdn = "4d696e69-444c-164e-9d41-b827eb9fa001";
  serverDetails->descriptionUrl = "http://10.77.0.1:8200/rootDesc.xml";
  server.SetDetails(serverDetails);
  // Built without a browse source: these details come from the record, and no enumeration is
  // needed to read them.
  MediaFolderEntry folder(nullptr, server);
  EXPECT_EQ(Text(DetailsOf(folder)->GetDetail(kDetailServerUdn)),
            "4d696e69-444c-164e-9d41-b827eb9fa001");
  EXPECT_EQ(Text(DetailsOf(folder)->GetDetail(kDetailDescriptionUrl)),
            "http://10.77.0.1:8200/rootDesc.xml");
  EXPECT_EQ(DetailsOf(folder)->GetOtherResourceCount(), 0);
  EXPECT_EQ(DetailsOf(folder)->GetDetail(kDetailDuration), nullptr);
}

}  // namespace
}  // namespace lumenhall
