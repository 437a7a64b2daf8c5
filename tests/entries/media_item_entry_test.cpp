/*
 * Checks what a media item entry gives out for the record it is built from. The tests make a
 * record with MakeItem and read it back, either through calls such as GetName and GetContentLength
 * or through the property table behind SetListOf. Where a test resets the entry midway, it shows
 * what must outlive it: an iterator's tables and a clone.
 */
#include "entries/media_item_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/entries/entry_fixtures.h"

namespace lumenhall {
namespace {

using Rows = std::vector<std::pair<int32_t, std::u16string>>;
using testing::MakeItem;
using testing::Properties;
using testing::SetListOf;

const char16_t kTrack[] = u"object.item.audioItem.musicTrack";

// Identifier 11 carries the size text. The text -1 leaves that row out, while GetContentLength
// still returns -1; with 512 both the row and the length are there.
TEST(MediaItemEntry, PropertyTableWithAndWithoutASize) {
  struct Case {
    const char16_t* size;
    Rows rows;
    int64_t length;
  };
  const Case cases[] = {
      {u"512",
       {{1, u"U"}, {2, u"audio/mpeg"}, {3, u"a.mp3"}, {4, u"C"}, {11, u"512"}, {14, kTrack}},
       512},
      {u"-1", {{1, u"U"}, {2, u"audio/mpeg"}, {3, u"a.mp3"}, {4, u"C"}, {14, kTrack}}, -1},
  };
  for (const Case& c : cases) {
    MediaItemEntry item(MakeItem(u"a.mp3", u"U", u"audio/mpeg", u"C", kTrack, c.size));
    SCOPED_TRACE(std::to_string(c.length));
    EXPECT_EQ(std::u16string(item.GetName()), u"a.mp3");
    ASSERT_NE(SetListOf(item), nullptr);
    EXPECT_EQ(Properties(*SetListOf(item)->GetFirstSet()), c.rows);
    EXPECT_EQ(item.GetContentLength(), c.length);
    EXPECT_EQ(item.IsFolder(), 0);
    // GetSize stays -1 even when the size text is 512.
    EXPECT_EQ(item.GetSize(), -1);
  }
}

// Empty texts still get their rows, and size 0 keeps row 11, unlike -1.
TEST(MediaItemEntry, WithoutResourceHoldsEmptyTexts) {
  MediaItemEntry item(MakeItem(u"t", u"", u"", u"", u"object.item", u"0"));
  EXPECT_EQ(Properties(*SetListOf(item)->GetFirstSet()),
            (Rows{{1, u""}, {2, u""}, {3, u"t"}, {4, u""}, {11, u"0"}, {14, u"object.item"}}));
  EXPECT_EQ(item.GetContentLength(), 0);
}

// 4294967296 is 2^32 and would come out as 0 if cut to 32 bits. Leading blanks and a plus sign are
// skipped and reading stops at the first character after the digits, so "  +12 bytes" gives 12; a
// text that does not start with a number gives 0.
TEST(MediaItemEntry, ContentLengthIsTheSizeTextAsA64BitDecimal) {
  const std::pair<const char16_t*, int64_t> cases[] = {
      {u"4294967296", 4294967296LL},  // a 4 GiB video
      {u"2147483648", 2147483648LL},
      {u"9223372036854775807", INT64_MAX},
      {u"  +12 bytes", 12},
      {u"-1", -1},
      {u"0", 0},
      {u"", 0},
      {u"n/a", 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    MediaItemEntry item(MakeItem(u"t", u"U", u"", u"", u"", cases[i].first));
    EXPECT_EQ(item.GetContentLength(), cases[i].second) << "case " << i;
  }
}

TEST(MediaItemEntry, ComponentsAndPropertySetIterator) {
  auto item = std::make_unique<MediaItemEntry>(MakeItem(u"a", u"U", u"m", u"C", kTrack, u"1"));
  EXPECT_EQ(item->GetComponentCount(), 2);
  EXPECT_EQ(item->GetComponent(0), item->FindComponent(kNotificationSourceId));
  EXPECT_EQ(item->GetComponent(1), item->FindComponent(kPropertySetListId));
  PropertySetList* list = SetListOf(*item);
  PropertySet* own = list->GetFirstSet();
  // The table hands out the record's own texts: each text is held once.
  EXPECT_EQ(own->Get(kPropertyTitle), item->GetName());
  // These checks compare pointers, so an equal copy of the text would fail.
  EXPECT_EQ(own->Get(kPropertyResourceUrl), item->Record().GetResourceUrl()->Text());

  std::unique_ptr<PropertySetIterator, ObjectDeleter> iterator(list->CreateSetIterator());
  ASSERT_EQ(iterator->IsValid(), 1);
  PropertySet* copy = iterator->GetCurrent();
  EXPECT_NE(copy, own);
  EXPECT_EQ(Properties(*copy), Properties(*own));

  item.reset();  // the iterator's tables outlive the entry
  EXPECT_EQ(std::u16string(copy->Get(kPropertyTitle)), u"a");
  // The list holds a single set, so the first step already ends the walk.
  EXPECT_EQ(iterator->Next(), 0);
  EXPECT_EQ(iterator->GetCurrent(), nullptr);
}

TEST(MediaItemEntry, HasNoChildrenAndEqualStampsAtFirst) {
  MediaItemEntry item(MakeItem(u"a"));
  // The cursor starts non-null, so the null below must come from GetFirstChild, which reports
  // success even without a child.
  FileSystemEntry* cursor = &item;
  EXPECT_EQ(item.GetFirstChild(&cursor), kEntrySuccess);
  EXPECT_EQ(cursor, nullptr);
  EntryTime stamps[3];
  item.GetModifiedTime(&stamps[0]);
  item.GetAccessedTime(&stamps[1]);
  item.GetCreatedTime(&stamps[2]);
  EXPECT_EQ(std::memcmp(&stamps[0], &stamps[1], sizeof(EntryTime)), 0);
  EXPECT_EQ(std::memcmp(&stamps[0], &stamps[2], sizeof(EntryTime)), 0);
}

TEST(MediaItemEntry, CloneSurvivesItsOriginal) {
  auto original = std::make_unique<MediaItemEntry>(MakeItem(u"a", u"U", u"m", u"C", kTrack, u"9"));
  std::unique_ptr<FileSystemEntry, ObjectDeleter> clone(original->Clone());
  // The rows are copied out before the original goes, and the set addresses are compared while
  // both sets exist, since a freed address could be used again.
  const auto rows = Properties(*SetListOf(*original)->GetFirstSet());
  EXPECT_NE(SetListOf(*clone)->GetFirstSet(), SetListOf(*original)->GetFirstSet());
  original.reset();
  EXPECT_EQ(std::u16string(clone->GetName()), u"a");
  EXPECT_EQ(Properties(*SetListOf(*clone)->GetFirstSet()), rows);
  EXPECT_EQ(clone->GetContentLength(), 9);
}

// A server's record that names a file of the client is not read.
TEST(MediaItemEntry, OpenStreamNeverReadsALocalFile) {
  MediaItemEntry item(MakeItem(u"f", u"/etc/passwd"));
  ByteStream* stream = nullptr;
  // Opening succeeds and gives a stream all the same; the failure shows only on reading, as -1
  // with kStreamNotOpen.
  ASSERT_EQ(item.OpenStream(&stream), kEntrySuccess);
  ASSERT_NE(stream, nullptr);
  uint8_t buffer[16] = {};
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), -1);
  EXPECT_EQ(stream->LastError(), kStreamNotOpen);
  DestroyObject(stream);
}

}  // namespace
}  // namespace lumenhall
