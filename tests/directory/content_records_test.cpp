// Which fields of a content object become which texts of its record.
#include "directory/content_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/directory/directory_fixture.h"
#include "text/conversions.h"
#include "upnp/content_directory/didl_lite.h"
#include "upnp/content_directory/media_class.h"

namespace lumenhall {
namespace {

// Checks how the objects of a browse answer become records: which resource is chosen, which texts
// the record carries, and how the list that collects the records grows. Small builders make the
// input, ContentRecord turns an object into a record, with or without a ChooseResource result
// passed in, and the texts are read back as UTF-8 for comparison. The ContentPages tests work one
// level up and add a whole BrowseResult to a RecordList in one call. The identifier set is tested
// by itself, with no records involved.
ContentResource Resource(const std::string& uri, const std::string& protocolInfo, int64_t size) {
  ContentResource resource;
  resource.URI = uri;
  resource.protocolInfo = protocolInfo;
  resource.size = size;
  return resource;
}

// No server address is given to ContentRecord here, so the choice is simple: the first resource
// with a lower-case http scheme, else the first of all. URL, size and MIME type must then come
// from that same resource.
TEST(ContentRecords, ResourceChoiceSizeAndMimeType) {
  // The MIME type is the third non-empty token of protocolInfo, split at colons.
  // "http-get::*:video/mp4:*" splits into http-get, * and video/mp4, so the type is video/mp4;
  // "http-get:*" has only two tokens and falls back to application/octet-stream. A size of -1 is
  // written as "-1", while an object without resources gets "0". 4294967296 is 2^32, one more than
  // an unsigned 32-bit number holds, so the size has to stay 64 bits wide up to its text.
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
    // Only the class code is set, not upnpClass, so the class text expected below has to be made
    // from the code.
    object.mediaClass = MediaClassCode("object.item.audioItem.musicTrack");
    object.resources = c.resources;
    MediaObjectRecord record = ContentRecord(object, u"udn-1");
    EXPECT_EQ(Utf8(record.GetResourceUrl()->Text()), c.url) << c.name;
    EXPECT_EQ(Utf8(record.GetSizeText()->Text()), c.size) << c.name;
    EXPECT_EQ(Utf8(record.GetMimeType()->Text()), c.mime) << c.name;
    // The texts from here on do not depend on the resources, so they are the same in each case,
    // also in the one with no resource.
    EXPECT_EQ(Utf8(record.GetTitle()->Text()), "Ünïcödé title");
    EXPECT_EQ(Utf8(record.GetCreator()->Text()), "Somebody");
    EXPECT_EQ(Utf8(record.GetObjectId()->Text()), "42");
    EXPECT_EQ(Utf8(record.GetServerUdn()->Text()), "udn-1");
    EXPECT_EQ(Utf8(record.GetClassText()->Text()), "object.item.audioItem.musicTrack");
    EXPECT_EQ(record.ContainerFlag(), 0);
  }
}

// The element decides between folder and item; the class text is its code's text where the
// class names the element's own kind, else the server's own text.
TEST(ContentRecords, ContainersAndItemsByTheirElement) {
  // An item whose class names a container keeps container flag 0, and a container whose class
  // names an item keeps 1. The padded, mixed-case class with a ".vendor" ending shows the text
  // coming from the code: spaces, case and the unknown last part are gone and
  // "object.item.audioItem.musicTrack" remains. "something.else" and "1" come back as the server
  // sent them.
  struct Case {
    const char* element;
    const char* upnpClass;  // null: no upnp:class at all
    int32_t container;
    const char* text;
  } cases[] = {
      {"container", "object.container.storageFolder", 1, "object.container.storageFolder"},
      {"container", "object.container.album.musicAlbum", 1, "object.container.album.musicAlbum"},
      {"container", "1", 1, "1"},
      {"container", nullptr, 1, ""},
      {"container", "object.item.audioItem", 1, "object.item.audioItem"},
      {"item", "object.item.imageItem.photo", 0, "object.item.imageItem.photo"},
      {"item", " Object.Item.AudioItem.MusicTrack.vendor ", 0, "object.item.audioItem.musicTrack"},
      {"item", "object.item", 0, "object.item"},
      {"item", "object.container.storageFolder", 0, "object.container.storageFolder"},
      {"item", "something.else", 0, "something.else"},
      {"item", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string element = c.element;
    // A null class leaves the whole element out, which is a different input from an empty
    // upnp:class element.
    const std::string klass =
        c.upnpClass != nullptr ? std::string("<upnp:class>") + c.upnpClass + "</upnp:class>" : "";
    std::vector<ContentObject> objects;
    // The object is parsed from XML and not filled in by hand, because the rule under test starts
    // from the element name, and that exists only in the XML.
    ASSERT_EQ(ParseDidlLite("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                            "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><" +
                                element + " id=\"7\">" + klass + "</" + element + "></DIDL-Lite>",
                            &objects),
              XmlStatus::kOk);
    // Stops the test here if the count is wrong, since objects[0] is read next.
    ASSERT_EQ(objects.size(), 1u);
    MediaObjectRecord record = ContentRecord(objects[0], u"udn");
    const std::string name = element + " " + (c.upnpClass != nullptr ? c.upnpClass : "(none)");
    EXPECT_EQ(record.ContainerFlag(), c.container) << name;
    EXPECT_EQ(Utf8(record.GetClassText()->Text()), c.text) << name;
  }
  // Code 0 has an empty text, not a null one.
  EXPECT_STREQ(MediaClassText(0).Text(), "");
}

// The default size is known and equal for all, so size decides between two resources only in a
// case that gives one of them another size.
ContentResource Res(const std::string& uri, const std::string& protocolInfo, int64_t size = 1000) {
  return Resource(uri, protocolInfo, size);
}

// Among several res, the best for the client, by the rules in their order; where nothing
// tells them apart the first stays first.
TEST(ContentRecords, TheBestOfSeveralResources) {
  const std::string remote = "http://10.0.0.5:49152/rootDesc.xml";
  const std::string video = "object.item.videoItem.movie";
  const std::string music = "object.item.audioItem.musicTrack";
  struct Case {
    const char* name;
    std::string upnpClass;
    std::vector<ContentResource> resources;
    std::string url;  // of the record
    bool seekable;
    std::string refused;  // the first refused URL
  } cases[] = {
      {"the original over a transcode",
       video,
       {Res("http://10.0.0.5:8200/t.mpg",
            "http-get:*:video/mpeg:DLNA.ORG_PN=MPEG_PS_PAL;DLNA.ORG_OP=10;DLNA.ORG_CI=1"),
        Res("http://10.0.0.5:8200/o.mkv",
            "http-get:*:video/x-matroska:DLNA.ORG_OP=01;DLNA.ORG_CI=0")},
       "http://10.0.0.5:8200/o.mkv",
       true,
       ""},
      {"the item's kind of media",
       music,
       {Res("http://10.0.0.5/cover.jpg", "http-get:*:image/jpeg:*"),
        Res("http://10.0.0.5/song.mp3", "http-get:*:AUDIO/mpeg:*")},
       "http://10.0.0.5/song.mp3",
       true,
       ""},
      {"a URL the client may open first",
       music,
       {Res("http://127.0.0.1:9000/a.mp3", "http-get:*:audio/mpeg:*"),
        Res("rtsp://10.0.0.5/a", "rtsp-rtp-udp:*:audio/mpeg:*"),
        Res("http://10.0.0.9/a.mp3", "http-get:*:video/mp4:DLNA.ORG_CI=1", -1)},
       "http://10.0.0.9/a.mp3",
       true,
       "http://127.0.0.1:9000/a.mp3"},
      {"only refused ones: no URL at all",
       music,
       {Res("http://127.0.0.1:9000/a.mp3", "http-get:*:audio/mpeg:*"),
        Res("HTTP://[::1]/a.mp3", "http-get:*:audio/mpeg:*")},
       "",
       true,
       "http://127.0.0.1:9000/a.mp3"},
      {"the unspecified host is the server's",
       music,
       {Res("http://0.0.0.0:8200/MediaItems/1.mp3", "http-get:*:audio/mpeg:*")},
       "http://10.0.0.5:8200/MediaItems/1.mp3",
       true,
       ""},
      {"one that can be read from a byte position",
       music,
       {Res("http://10.0.0.5/live.mp3", "http-get:*:audio/mpeg:DLNA.ORG_OP=10"),
        Res("http://10.0.0.5/file.mp3", "http-get:*:audio/mpeg:DLNA.ORG_OP=11")},
       "http://10.0.0.5/file.mp3",
       true,
       ""},
      {"a known size",
       music,
       {Res("http://10.0.0.5/a.mp3", "http-get:*:audio/mpeg:*", -1),
        Res("http://10.0.0.5/b.mp3", "http-get:*:audio/mpeg:*", 5)},
       "http://10.0.0.5/b.mp3",
       true,
       ""},
      {"the host the server answered from",
       music,
       {Res("http://192.0.2.7:8200/a.mp3", "http-get:*:audio/mpeg:*"),
        Res("http://10.0.0.5:8200/a.mp3", "http-get:*:audio/mpeg:*")},
       "http://10.0.0.5:8200/a.mp3",
       true,
       ""},
      {"nothing tells them apart",
       music,
       {Res("http://10.0.0.5/1.mp3", "http-get:*:audio/mpeg:*"),
        Res("http://10.0.0.5/2.mp3", "http-get:*:audio/mpeg:*")},
       "http://10.0.0.5/1.mp3",
       true,
       ""},
      {"no byte positions by the operation field",
       music,
       {Res("http://10.0.0.5/live.mp3",
            "http-get:*:audio/mpeg:DLNA.ORG_OP=10;DLNA.ORG_FLAGS="
            "01700000000000000000000000000000")},
       "http://10.0.0.5/live.mp3",
       false,
       ""},
      {"none at all",
       music,
       {Res("http://10.0.0.5/live.mp3", "http-get:*:audio/mpeg:DLNA.ORG_OP=00")},
       "http://10.0.0.5/live.mp3",
       false,
       ""},
      {"byte positions within a limited range",
       music,
       {Res("http://10.0.0.5/rec.ts",
            "http-get:*:video/mpeg:dlna.org_op=00;DLNA.ORG_FLAGS="
            "21700000000000000000000000000000")},
       "http://10.0.0.5/rec.ts",
       true,
       ""},
      {"no DLNA fields: positions are tried",
       music,
       {Res("http://10.0.0.5/a.mp3", "http-get:*:audio/mpeg:*")},
       "http://10.0.0.5/a.mp3",
       true,
       ""},
  };
  for (const Case& c : cases) {
    ContentObject object;
    object.id = "42";
    // The kind of media that a resource is matched against comes from this code, since upnpClass
    // stays unset. "AUDIO/mpeg" matches a music item, so the comparison ignores case.
    object.mediaClass = MediaClassCode(c.upnpClass);
    object.resources = c.resources;
    const ResourceChoice choice = ChooseResource(object, remote);
    EXPECT_EQ(choice.Url(), c.url) << c.name;
    EXPECT_EQ(choice.byteSeekable, c.seekable) << c.name;
    // The first refused resource is reported even when a later one was chosen; null means that
    // none was refused.
    EXPECT_EQ(choice.refused != nullptr ? choice.refused->URI : "", c.refused) << c.name;
    // The record is built from the choice made above, so both must agree on the URL and on whether
    // byte positions work.
    MediaObjectRecord record = ContentRecord(object, u"udn", choice);
    EXPECT_EQ(Utf8(record.GetResourceUrl()->Text()), c.url) << c.name;
    EXPECT_EQ(record.ByteSeekable(), c.seekable) << c.name;
    // Size and type stay those of the chosen resource, also where its URL was refused.
    EXPECT_NE(Utf8(record.GetSizeText()->Text()), "0") << c.name;
  }
}

// A server that names the client in every item gets a few lines, not one per item.
TEST(ContentPages, RefusedResourcesAreTracedWithinABound) {
  BrowseResult answer;
  // The origin is another machine, which is what makes the loopback URLs below refusable.
  answer.origin = "http://10.0.0.5:49152/rootDesc.xml";
  for (int i = 0; i < 40; ++i) {
    ContentObject object = Item("i" + std::to_string(i), "t");
    object.resources = {
        Resource("http://127.0.0.1:631/" + std::to_string(i), "http-get:*:a/b:*", 1)};
    answer.objects.push_back(object);
  }
  answer.NumberReturned = answer.TotalMatches = 40;
  // Only lines traced after this mark are counted, so whatever was traced earlier does not disturb
  // the numbers.
  const size_t mark = testing::TraceMark();
  ContentPages pages(u"udn-1");
  RecordList out;
  pages.Add(answer, out);
  ASSERT_EQ(out.records.size(), 40u);
  for (const MediaObjectRecord& record : out.records) {
    EXPECT_EQ(Utf8(record.GetResourceUrl()->Text()), "");
  }
  const std::vector<std::string> lines = testing::TraceLinesSince(mark);
  // One line for each refusal up to the bound, then a single line that sums up the rest. With 40
  // refusals and 24 left for the last line, the bound is 16 and 17 lines are expected.
  ASSERT_EQ(lines.size(), kMaxTracedRefusals + 1);
  EXPECT_EQ(lines[0],
            "browse: object i0: resource http://127.0.0.1:631/0 refused: it names this "
            "machine (127.0.0.1)");
  EXPECT_EQ(lines.back(), "browse: 24 more resources refused in this answer");
}

// A folder keeps its records' texts as they are, each ended by a zero; records of one listing
// share the texts they carry alike.
TEST(ContentRecords, TextsAreKeptAsTheyAreAndSharedWhereAlike) {
  ContentObject object = Item("item-42", "A title of some length");
  object.creator = "Someone";
  ContentResource resource;
  resource.URI = "http://127.0.0.1:1/media/42.mp3";
  resource.protocolInfo = "http-get:*:audio/mpeg:*";
  resource.size = 4096;
  object.resources.push_back(resource);
  MediaObjectRecord record = ContentRecord(object, u"udn-1", "http://127.0.0.1:1/d.xml");
  for (const SharedText* text :
       {record.GetServerUdn(), record.GetTitle(), record.GetObjectId(), record.GetCreator(),
        record.GetResourceUrl(), record.GetMimeType(), record.GetClassText()}) {
    // Counting up to the first zero must give the stored length, so there is a zero right at the
    // end and none earlier.
    EXPECT_EQ(std::char_traits<char16_t>::length(text->Text()), size_t(text->Length()))
        << Utf8(text->Text());
  }

  // Carries the texts from one record to the next, so the records of a listing must be made with
  // the same object, one after the other.
  ListingTexts texts(u"udn-1");
  // The copy differs only in id and title; creator, class and MIME type are alike and can be
  // shared.
  ContentObject next = object;
  next.id = "item-43";
  next.title = "Another";
  const ResourceChoice choice = ChooseResource(object, "http://127.0.0.1:1/d.xml");
  const ResourceChoice nextChoice = ChooseResource(next, "http://127.0.0.1:1/d.xml");
  const MediaObjectRecord first = ContentRecord(object, texts, choice);
  const MediaObjectRecord second = ContentRecord(next, texts, nextChoice);
  // Text() returns a pointer, and EXPECT_EQ compares the addresses, not the characters. Equal
  // content in two separate copies would fail here.
  EXPECT_EQ(first.GetServerUdn()->Text(), second.GetServerUdn()->Text());
  EXPECT_EQ(first.GetClassText()->Text(), second.GetClassText()->Text());
  EXPECT_EQ(first.GetMimeType()->Text(), second.GetMimeType()->Text());
  EXPECT_EQ(first.GetCreator()->Text(), second.GetCreator()->Text());
  EXPECT_EQ(Utf8(second.GetTitle()->Text()), "Another");
  // A text that differs from the one before is its own.
  next.creator = "Someone else";
  next.upnpClass = "object.item.audioItem.podcast";
  const MediaObjectRecord third = ContentRecord(next, texts, nextChoice);
  EXPECT_EQ(Utf8(third.GetCreator()->Text()), "Someone else");
  EXPECT_EQ(Utf8(third.GetClassText()->Text()), "object.item.audioItem.podcast");
  // Making the third record with another creator must not change the text the first one holds.
  EXPECT_EQ(Utf8(first.GetCreator()->Text()), "Someone");

  // A WideString made from a record's text can be appended to, which needs the zero at the end of
  // that text to find where it stops.
  WideString grown(record.GetTitle()->Text());
  grown.Append(u" and more");
  EXPECT_EQ(Utf8(grown.Text()), "A title of some length and more");
}

// A server's own record has object id "0", the id of the root object in a ContentDirectory, so
// browsing it starts at the top. Resource URL and class are empty and the container flag is 0.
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
  // The length 5 is given because a plain literal would already be cut at its zero when the string
  // is built. The text with 300 letters and one three-byte character has 303 bytes but only 301
  // UTF-16 units, so byte count and text length must not be mixed up.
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
    // The one-step conversion is the reference. For "ab\0cd" it gets all 5 bytes and still yields
    // just "ab".
    const WideString expected =
        WideFromNarrow(kCodePageUtf8, text.c_str(), static_cast<int32_t>(text.size()));
    for (const SharedText* field :
         {record.GetObjectId(), record.GetTitle(), record.GetCreator(), record.GetResourceUrl()}) {
      // Compared by stored length and not up to a zero, so a wrong length shows as well as a wrong
      // character.
      EXPECT_EQ(std::u16string(field->Text(), field->Length()),
                std::u16string(expected.Text(), expected.Length()))
          << text.size();
    }
  }
}

// The identifiers of a large folder, and near twins of them, are told apart while the set grows.
TEST(IdentifierSet, KnowsEveryIdentifierOnceWhileItGrows) {
  IdentifierSet seen;
  constexpr int kCount = 100000;
  for (int i = 0; i < kCount; ++i) {
    // Insert returns true only for an identifier not seen before. The assertion ends the test at
    // the first failure instead of reporting up to 100000 of them.
    ASSERT_TRUE(seen.Insert("64$1$" + std::to_string(i))) << i;
  }
  // Looks up a sample spread over the whole range, so identifiers put in before the set grew must
  // still be found.
  for (int i = 0; i < kCount; i += 997) EXPECT_FALSE(seen.Insert("64$1$" + std::to_string(i)));
  // Each twin differs from a stored identifier by little: a missing number, a leading zero, a
  // trailing space, an extra first character, or the number just after the last one, 99999.
  for (const std::string twin : {"64$1$", "64$1$01", "64$1$1 ", "$64$1$1", "64$1$100000"}) {
    EXPECT_TRUE(seen.Insert(twin)) << twin;
    EXPECT_FALSE(seen.Insert(twin)) << twin;
  }
  EXPECT_TRUE(seen.Insert(""));
  EXPECT_FALSE(seen.Insert(""));
  // The 6 are the five twins and the empty identifier; the refused repeats add nothing.
  EXPECT_EQ(seen.Size(), size_t{kCount} + 6);
}

// Objects get consecutive numbers as ids, so none repeats within a page. NumberReturned always
// matches the objects present, while totalMatches is free and may claim anything.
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
  // leastRoom and mostRoom bound the capacity after one Add. Where both are equal the room must be
  // exact: 500 sent of 1000 claimed gives 1000, a huge claim under a limit of 600 gives 600, and a
  // total of 0 counts as unknown and gives just the 3 sent. One object with a huge claim may get
  // at most kReserveAhead.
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
    RecordList out;
    pages.Add(Answer(0, c.sent, c.totalMatches), out);
    EXPECT_EQ(out.records.size(), c.sent) << c.name;
    EXPECT_GE(out.records.capacity(), c.leastRoom) << c.name;
    EXPECT_LE(out.records.capacity(), c.mostRoom) << c.name;
  }
}

}  // namespace
}  // namespace lumenhall
