// Which fields of a content object become which texts of its record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/content_records.h"
#include "tests/directory/directory_fixture.h"
#include "text/conversions.h"
#include "upnp/content_directory/media_class.h"

namespace lumenhall {
namespace {

ContentResource Resource(const std::string& uri, const std::string& protocolInfo, int64_t size) {
  ContentResource resource;
  resource.URI = uri;
  resource.protocolInfo = protocolInfo;
  resource.size = size;
  return resource;
}

TEST(ContentRecords, ResourceChoiceSizeAndMimeType) {
  struct Case {
    const char* name;
    std::vector<ContentResource> resources;
    const char* url;
    const char* size;
    const char* mime;
  } cases[] = {
      {"first http one wins",
       {Resource("rtsp://h/a", "rtsp-rtp-udp:*:audio/x-rtp:*", 5),
        Resource("http://h/a.mp3", "http-get:*:audio/mpeg:*", 1234)},
       "http://h/a.mp3", "1234", "audio/mpeg"},
      {"no http one: the first",
       {Resource("rtsp://h/a", "rtsp-rtp-udp:*:audio/x-rtp:*", 5)}, "rtsp://h/a", "5",
       "audio/x-rtp"},
      {"scheme compared case-sensitively",
       {Resource("HTTP://h/a", "http-get:*:audio/mpeg:*", 1), Resource("http://h/b", "x:y:z", 2)},
       "http://h/b", "2", "z"},
      {"two tokens", {Resource("http://h/a", "http-get:*", 9)}, "http://h/a", "9",
       "application/octet-stream"},
      {"empty tokens skipped", {Resource("http://h/a", "http-get::*:video/mp4:*", 9)},
       "http://h/a", "9", "video/mp4"},
      {"no size", {Resource("http://h/a", "http-get:*:image/jpeg:*", -1)}, "http://h/a", "-1",
       "image/jpeg"},
      {"4 GiB", {Resource("http://h/v", "http-get:*:video/mp4:*", 4294967296LL)}, "http://h/v",
       "4294967296", "video/mp4"},
      {"no resource", {}, "", "0", ""},
  };
  for (const Case& c : cases) {
    ContentObject object;
    object.id = "42";
    object.title = "Ünïcödé title";
    object.creator = "Somebody";
    object.mediaClass = MediaClassCode("object.item.audioItem.musicTrack");
    object.resources = c.resources;
    MediaObjectRecord record = ContentRecord(object, u"udn-1");
    EXPECT_EQ(Utf8(record.GetResourceUrl()->Text()), c.url) << c.name;
    EXPECT_EQ(Utf8(record.GetSizeText()->Text()), c.size) << c.name;
    EXPECT_EQ(Utf8(record.GetMimeType()->Text()), c.mime) << c.name;
    EXPECT_EQ(Utf8(record.GetTitle()->Text()), "Ünïcödé title");
    EXPECT_EQ(Utf8(record.GetCreator()->Text()), "Somebody");
    EXPECT_EQ(Utf8(record.GetObjectId()->Text()), "42");
    EXPECT_EQ(Utf8(record.GetServerUdn()->Text()), "udn-1");
    EXPECT_EQ(Utf8(record.GetClassText()->Text()), "object.item.audioItem.musicTrack");
    EXPECT_EQ(record.ContainerFlag(), 0);
  }
}

TEST(ContentRecords, ContainersAndClassTexts) {
  struct Case {
    const char* upnpClass;
    int32_t container;
    const char* text;
  } cases[] = {
      {"object.container.storageFolder", 1, "object.container.storageFolder"},
      {"object.container.album.musicAlbum", 1, "object.container.album.musicAlbum"},
      {"object.item.imageItem.photo", 0, "object.item.imageItem.photo"},
      {"object.item", 0, "object.item"},
      {"something.else", 0, ""},
  };
  for (const Case& c : cases) {
    ContentObject object;
    object.mediaClass = MediaClassCode(c.upnpClass);
    MediaObjectRecord record = ContentRecord(object, u"udn");
    EXPECT_EQ(record.ContainerFlag(), c.container) << c.upnpClass;
    EXPECT_EQ(Utf8(record.GetClassText()->Text()), c.text) << c.upnpClass;
  }
  EXPECT_STREQ(MediaClassText(0).Text(), "");
}

// A folder keeps its records' texts as they are: each in a buffer of its own size.
TEST(ContentRecords, TextsTakeNoMoreThanTheirSize) {
  ContentObject object = Item("item-42", "A title of some length");
  object.creator = "Someone";
  object.resources.push_back({"http://127.0.0.1:1/media/42.mp3", "http-get:*:audio/mpeg:*", 4096});
  MediaObjectRecord record = ContentRecord(object, u"udn-1");
  for (const WideString* text :
       {record.GetServerUdn(), record.GetTitle(), record.GetObjectId(), record.GetCreator(),
        record.GetResourceUrl(), record.GetMimeType(), record.GetClassText()}) {
    EXPECT_EQ(text->Capacity(), text->Length() + 1) << Utf8(text->Text());
    EXPECT_EQ(text->Text()[text->Length()], 0);
  }
  WideString grown = *record.GetTitle();
  grown.Append(u" and more");
  EXPECT_EQ(Utf8(grown.Text()), "A title of some length and more");
}

TEST(ContentRecords, ServerRecord) {
  MediaObjectRecord record = ServerRecord("4d696e69-444c-164e-9d41-b827eb96c6c2", "Wohnzimmer Ü");
  EXPECT_EQ(Utf8(record.GetServerUdn()->Text()), "4d696e69-444c-164e-9d41-b827eb96c6c2");
  EXPECT_EQ(Utf8(record.GetTitle()->Text()), "Wohnzimmer Ü");
  EXPECT_EQ(Utf8(record.GetObjectId()->Text()), "0");
  EXPECT_EQ(Utf8(record.GetResourceUrl()->Text()), "");
  EXPECT_EQ(Utf8(record.GetClassText()->Text()), "");
  EXPECT_EQ(record.ContainerFlag(), 0);
}

// Every text of a record is converted as WideFromNarrow converts UTF-8: up to the first zero,
// ill-formed bytes as U+FFFD, short and long, ASCII or not.
TEST(ContentRecords, TextsAreConvertedAsUtf8) {
  const std::string texts[] = {
      "plain",          std::string("ab\0cd", 5), "\xC3\xA9t\xC3\xA9", "bad \xFF byte",
      std::string(255, 'a'), std::string(256, 'b'), std::string(300, 'c') + "\xE2\x99\xAB", "",
  };
  for (const std::string& text : texts) {
    ContentObject object;
    object.id = text;
    object.title = text;
    object.creator = text;
    object.resources = {Resource(text, "http-get:*:" + text + ":*", 1)};
    MediaObjectRecord record = ContentRecord(object, u"udn-1");
    const WideString expected =
        WideFromNarrow(kCodePageUtf8, text.c_str(), static_cast<int32_t>(text.size()));
    for (const WideString* field : {record.GetObjectId(), record.GetTitle(), record.GetCreator(),
                                    record.GetResourceUrl()}) {
      EXPECT_EQ(std::u16string(field->Text(), field->Length()),
                std::u16string(expected.Text(), expected.Length()))
          << text.size();
    }
  }
}

BrowseResult Answer(uint32_t first, uint32_t count, uint32_t totalMatches) {
  BrowseResult answer;
  for (uint32_t i = first; i < first + count; ++i) {
    ContentObject object;
    object.id = std::to_string(i);
    object.title = "t";
    answer.objects.push_back(object);
  }
  answer.NumberReturned = count;
  answer.TotalMatches = totalMatches;
  return answer;
}

// The list makes room for what the server says is to come, but a server that claims more
// than it sends gets no more room than a few times what it sent, and none past the folder
// bound.
TEST(ContentPages, RoomForTheRestWithinBounds) {
  struct Case {
    const char* name;
    uint32_t sent;
    uint32_t totalMatches;
    size_t objectLimit;
    size_t leastRoom;
    size_t mostRoom;
  } cases[] = {
      {"an honest server: room for all at once", 500, 1000, kMaxFolderObjects, 1000, 1000},
      {"a lying TotalMatches", 1, UINT32_MAX, kMaxFolderObjects, 1, kReserveAhead},
      {"a TotalMatches past the folder bound", 500, UINT32_MAX, 600, 600, 600},
      {"TotalMatches unknown", 3, 0, kMaxFolderObjects, 3, 3},
  };
  for (const Case& c : cases) {
    FolderLimits limits;
    limits.objects = c.objectLimit;
    ContentPages pages(u"udn-1", limits);
    std::vector<MediaObjectRecord> out;
    pages.Add(Answer(0, c.sent, c.totalMatches), out);
    EXPECT_EQ(out.size(), c.sent) << c.name;
    EXPECT_GE(out.capacity(), c.leastRoom) << c.name;
    EXPECT_LE(out.capacity(), c.mostRoom) << c.name;
  }
}

}  // namespace
}  // namespace lumenhall
