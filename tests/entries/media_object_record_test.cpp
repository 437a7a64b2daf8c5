/*
 * Checks a record of eight texts and a container flag: what it reads when new, after its setters,
 * and after copies and moves. A copy shares the texts of its source, which works because a setter
 * puts a new text in place and leaves the old one untouched. So one record can change or go
 * without altering another.
 */
#include "entries/media_object_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>

#include "tests/entries/entry_fixtures.h"

namespace lumenhall {
namespace {

// Building a string makes the checks compare characters instead of addresses; s must not be null.
std::u16string Text(const SharedText* s) {
  return s->Text();
}

TEST(MediaObjectRecord, EmptyRecordReadsEmptyTexts) {
  const MediaObjectRecord record;
  for (const SharedText* text :
       {record.GetServerUdn(), record.GetTitle(), record.GetResourceUrl(), record.GetSizeText(),
        record.GetMimeType(), record.GetObjectId(), record.GetCreator(), record.GetClassText()}) {
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Text(text), u"");
  }
  EXPECT_EQ(record.ContainerFlag(), 0);
}

// All eight values differ, so a getter that returned another field's text would fail.
TEST(MediaObjectRecord, EachReadGivesItsOwnField) {
  MediaObjectRecord record;
  record.SetServerUdn(u"uuid:1");
  record.SetResourceUrl(u"http://h/a");
  record.SetTitle(u"a.mp3");
  record.SetObjectId(u"64$1");
  record.SetSizeText(u"512");
  record.SetMimeType(u"audio/mpeg");
  record.SetClassText(u"object.item.audioItem.musicTrack");
  record.SetCreator(u"C");
  EXPECT_EQ(Text(record.GetServerUdn()), u"uuid:1");
  EXPECT_EQ(Text(record.GetTitle()), u"a.mp3");
  EXPECT_EQ(Text(record.GetResourceUrl()), u"http://h/a");
  EXPECT_EQ(Text(record.GetSizeText()), u"512");
  EXPECT_EQ(Text(record.GetMimeType()), u"audio/mpeg");
  EXPECT_EQ(Text(record.GetObjectId()), u"64$1");
  EXPECT_EQ(Text(record.GetCreator()), u"C");
  EXPECT_EQ(Text(record.GetClassText()), u"object.item.audioItem.musicTrack");
}

TEST(MediaObjectRecord, CopiesAndAssignmentsAreDeep) {
  auto source =
      std::make_unique<MediaObjectRecord>(testing::MakeItem(u"a much longer title", u"U"));
  source->SetContainerFlag(1);
  MediaObjectRecord copy(*source);
  // The target starts with creator X and size 7, which the assignment must replace with the
  // source's empty creator and -1.
  MediaObjectRecord assigned = testing::MakeItem(u"short", u"", u"", u"X", u"", u"7");
  assigned = *source;
  // An assignment that dropped its old texts before taking the new ones would lose them here.
  const MediaObjectRecord& alias = assigned;
  assigned = alias;  // to itself: unchanged
  source->SetTitle(u"changed");
  source.reset();
  for (const MediaObjectRecord* r : {&copy, &assigned}) {
    EXPECT_EQ(Text(r->GetTitle()), u"a much longer title");
    EXPECT_EQ(Text(r->GetResourceUrl()), u"U");
    EXPECT_EQ(Text(r->GetCreator()), u"");
    EXPECT_EQ(Text(r->GetSizeText()), u"-1");
    EXPECT_EQ(r->ContainerFlag(), 1);
  }
}

// A move hands the texts over, the flag with them; the record moved from reads empty texts.
TEST(MediaObjectRecord, MoveHandsTheTextsOver) {
  MediaObjectRecord source = testing::MakeItem(u"a much longer title", u"U");
  source.SetContainerFlag(1);
  // The address, not the characters, shows that the same text passes from source to moved to
  // assigned without being copied.
  const char16_t* title = source.GetTitle()->Text();
  MediaObjectRecord moved(std::move(source));
  EXPECT_EQ(moved.GetTitle()->Text(), title);
  EXPECT_EQ(moved.ContainerFlag(), 1);
  EXPECT_EQ(Text(moved.GetResourceUrl()), u"U");
  EXPECT_EQ(Text(source.GetTitle()), u"");
  MediaObjectRecord assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.GetTitle()->Text(), title);
  EXPECT_EQ(Text(moved.GetResourceUrl()), u"");
  moved = assigned;  // a record moved from takes a copy as any other
  EXPECT_EQ(Text(moved.GetTitle()), u"a much longer title");
  // A copy shares the immutable texts, and keeps them when the record it came from changes.
  EXPECT_EQ(moved.GetTitle()->Text(), title);
  // The title is replaced first, then the empty record takes the place of everything else assigned
  // still shared; moved must read its long title after both.
  assigned.SetTitle(u"changed");
  assigned = MediaObjectRecord();
  EXPECT_EQ(Text(moved.GetTitle()), u"a much longer title");
}

}  // namespace
}  // namespace lumenhall
