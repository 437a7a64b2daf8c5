// Which fields of a content object become which texts of its record.
#include <gtest/gtest.h>

#include "directory/content_records.h"
#include "platform/upnp/media_class.h"
#include "tests/directory/directory_fixture.h"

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

TEST(ContentRecords, ServerRecord) {
  MediaObjectRecord record = ServerRecord("4d696e69-444c-164e-9d41-b827eb96c6c2", "Wohnzimmer Ü");
  EXPECT_EQ(Utf8(record.GetServerUdn()->Text()), "4d696e69-444c-164e-9d41-b827eb96c6c2");
  EXPECT_EQ(Utf8(record.GetTitle()->Text()), "Wohnzimmer Ü");
  EXPECT_EQ(Utf8(record.GetObjectId()->Text()), "0");
  EXPECT_EQ(Utf8(record.GetResourceUrl()->Text()), "");
  EXPECT_EQ(Utf8(record.GetClassText()->Text()), "");
  EXPECT_EQ(record.ContainerFlag(), 0);
}

}  // namespace
}  // namespace lumenhall
