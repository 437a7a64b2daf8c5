#include "entries/media_object_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/entries/entry_fixtures.h"

namespace lumenhall {
namespace {

std::u16string Text(const WideString* s) {
  return s->Text();
}

TEST(MediaObjectRecord, EmptyRecordReadsEmptyTexts) {
  const MediaObjectRecord record;
  for (const WideString* text :
       {record.GetServerUdn(), record.GetTitle(), record.GetResourceUrl(), record.GetSizeText(),
        record.GetMimeType(), record.GetObjectId(), record.GetCreator(), record.GetClassText()}) {
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Text(text), u"");
  }
  EXPECT_EQ(record.ContainerFlag(), 0);
}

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
  MediaObjectRecord assigned = testing::MakeItem(u"short", u"", u"", u"X", u"", u"7");
  assigned = *source;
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

}  // namespace
}  // namespace lumenhall
