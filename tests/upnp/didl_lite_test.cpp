/*
 * Checks how DIDL-Lite text becomes content records: field values, namespace matching, size
 * numbers, limits and the status given for documents that are refused. Most tests wrap a fragment
 * with Didl and pass it to Parse, which checks the status and returns the records for closer
 * checks. One test instead drives DidlLiteParser directly, with a Feed for each byte and then
 * Finish, and compares the outcome with a single ParseDidlLite call. The tests share only
 * constants and helpers, so they can run in any order.
 */
#include "upnp/content_directory/didl_lite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upnp/content_directory/media_class.h"

namespace lumenhall {
namespace {

// Left open so that the "cut short" row can use it without the end tag that Didl adds.
constexpr char kOpen[] =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
    "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";

std::string Didl(const std::string& objects) {
  return kOpen + objects + "</DIDL-Lite>";
}

// Uses EXPECT because ASSERT needs a function that returns void. After a wrong status the records
// are still returned, so callers must check the size before they index.
std::vector<ContentObject> Parse(const std::string& document, XmlStatus expected = XmlStatus::kOk) {
  std::vector<ContentObject> objects;
  EXPECT_EQ(ParseDidlLite(document, &objects), expected);
  return objects;
}

// One document covers a full container, a full item and an empty container, with expected values
// that differ from the defaults wherever an attribute is present.
TEST(DidlLite, ReadsItemsAndContainersInDocumentOrder) {
  const std::vector<ContentObject> objects = Parse(Didl(
      "<container id=\"64$1\" parentID=\"64\" restricted=\"1\" searchable=\"true\" "
      "childCount=\"12\"><dc:title>Albums</dc:title>"
      "<upnp:class>object.container.storageFolder</upnp:class></container>"
      "<item id=\"64$2\" parentID=\"64\" refID=\"1$7\" restricted=\"0\">"
      "<dc:title>Tom &amp; Jerry \xC3\xA9\xE6\x97\xA5</dc:title><dc:creator>Creator</dc:creator>"
      "<upnp:artist role=\"Composer\">First</upnp:artist><upnp:artist>Second</upnp:artist>"
      "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
      "<res protocolInfo=\"rtsp-rtp-udp:*:audio/mpeg:*\">rtsp://10.0.0.2/t.mp3</res>"
      "<res protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3\" size=\"3000000000\" "
      "duration=\"0:03:25.000\" bitrate=\"40000\"> http://10.0.0.2:8200/MediaItems/22.mp3\n"
      "</res>"
      "<res protocolInfo=\"http-get:*:video/mp4:*\" size=\"9000000000000\" "
      "resolution=\"1920x1080\" colorDepth=\"24\">http://10.0.0.2/v.mp4</res></item>"
      "<container id=\"64$3\"/>"));
  ASSERT_EQ(objects.size(), 3u);

  const ContentObject& folder = objects[0];
  EXPECT_TRUE(folder.isContainer);
  EXPECT_EQ(folder.id, "64$1");
  EXPECT_EQ(folder.parentID, "64");
  // The flags come in two spellings: restricted is "1" here and searchable is "true", and both
  // must read as true.
  EXPECT_TRUE(folder.restricted);
  EXPECT_TRUE(folder.searchable);
  EXPECT_EQ(folder.childCount, 12);
  EXPECT_EQ(folder.title, "Albums");
  EXPECT_EQ(MediaClassCodeText(folder.mediaClass), "object.container.storageFolder");
  EXPECT_TRUE(folder.resources.empty());

  const ContentObject& track = objects[1];
  EXPECT_FALSE(track.isContainer);
  EXPECT_EQ(track.refID, "1$7");
  EXPECT_FALSE(track.restricted);
  // The item has no childCount, and -1 keeps that apart from a container that reports 0 children.
  EXPECT_EQ(track.childCount, -1);
  EXPECT_EQ(track.title, "Tom & Jerry \xC3\xA9\xE6\x97\xA5");
  EXPECT_EQ(track.creator, "Creator");
  // The first artist counts, whatever its role attribute says.
  EXPECT_EQ(track.artist, "First");
  EXPECT_EQ(MediaClassCodeText(track.mediaClass), "object.item.audioItem.musicTrack");
  ASSERT_EQ(track.resources.size(), 3u);
  EXPECT_EQ(track.resources[0].URI, "rtsp://10.0.0.2/t.mp3");
  // This res has no size attribute, so -1 stands for unknown. It also shows that a resource with a
  // protocol other than http-get is kept, in its place.
  EXPECT_EQ(track.resources[0].size, -1);
  // The document has a space before this address and a line end after it; both must be trimmed.
  EXPECT_EQ(track.resources[1].URI, "http://10.0.0.2:8200/MediaItems/22.mp3");
  EXPECT_EQ(track.resources[1].protocolInfo, "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3");
  // Above 2147483647, so a signed 32-bit size would fail here. The 9000000000000 further down is
  // beyond unsigned 32 bits as well.
  EXPECT_EQ(track.resources[1].size, 3000000000);
  EXPECT_EQ(track.resources[1].duration, "0:03:25.000");
  EXPECT_EQ(track.resources[1].bitrate, "40000");
  EXPECT_EQ(track.resources[2].size, 9000000000000);
  EXPECT_EQ(track.resources[2].resolution, "1920x1080");
  EXPECT_EQ(track.resources[2].colorDepth, "24");

  EXPECT_EQ(objects[2].id, "64$3");
  EXPECT_EQ(objects[2].title, "");
  // Without a class element the code is 0, and the record is kept all the same.
  EXPECT_EQ(objects[2].mediaClass, 0u);
}

// A declared binding decides what a prefix means. Only a prefix without any declaration falls back
// to its usual meaning, so an undeclared dc:title is read but one bound to urn:not-dc is not.
// Fields count only as direct children of the object, and markup inside a field is dropped while
// its text stays: the CDATA "A <b>", then "c", then "d" give "A <b>cd".
TEST(DidlLite, MatchesNamespacesNotPrefixes) {
  const struct {
    const char* name;
    std::string document;
    const char* title;
    // Empty where the record must end up without a class.
    const char* upnpClass;
  } cases[] = {
      {"other prefixes",
       "<d:DIDL-Lite xmlns:d=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
       "xmlns:x=\"http://purl.org/dc/elements/1.1/\" "
       "xmlns:y=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><d:item id=\"1\"><x:title>T</x:title>"
       "<y:class>object.item.imageItem.photo</y:class></d:item></d:DIDL-Lite>",
       "T", "object.item.imageItem.photo"},
      {"namespaces declared on the item",
       "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"1\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T</dc:title></item></DIDL-Lite>",
       "T", ""},
      {"prefixes used but never declared",
       "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"1\">"
       "<dc:title>T</dc:title><upnp:class>object.item</upnp:class><dlna:x>y</dlna:x>"
       "<foo:bar>z</foo:bar></item></DIDL-Lite>",
       "T", "object.item"},
      {"no namespace declared at all",
       "<DIDL-Lite><item id=\"1\"><dc:title>T</dc:title></item></DIDL-Lite>", "T", ""},
      {"the usual prefix bound to another namespace",
       Didl("<item id=\"1\"><dc:title xmlns:dc=\"urn:not-dc\">X</dc:title>"
            "<upnp:class xmlns:upnp=\"urn:not-upnp\">object.item</upnp:class></item>"),
       "", ""},
      {"fields inside desc or deeper do not count",
       Didl("<item id=\"1\"><desc id=\"a\" nameSpace=\"urn:x\"><dc:title>Inner</dc:title></desc>"
            "<dc:title>Outer</dc:title></item>"),
       "Outer", ""},
      {"the first of repeated fields counts",
       Didl("<item id=\"1\"><dc:title>One</dc:title><dc:title>Two</dc:title>"
            "<upnp:class>object.item.videoItem</upnp:class><upnp:class>object.item</upnp:class>"
            "</item>"),
       "One", "object.item.videoItem"},
      {"CDATA and markup inside a field",
       Didl("<item id=\"1\"><dc:title><![CDATA[A <b>]]>c<i>d</i></dc:title></item>"), "A <b>cd",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ContentObject> objects = Parse(c.document);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].id, "1");
    EXPECT_EQ(objects[0].title, c.title);
    EXPECT_EQ(MediaClassCodeText(objects[0].mediaClass), c.upnpClass);
  }
}

// Anything but plain digits within the signed 64-bit range gives -1, and nothing is clamped or
// cut: INT64_MAX is read, one more is -1, and "12abc" is not 12. White space around the digits is
// allowed, a sign is not, so "-5" gives -1 rather than -5.
TEST(DidlLite, ReadsSizesAsSignedSixtyFourBitNumbers) {
  const struct {
    // Pasted directly behind the element name, hence the leading space in each row that has an
    // attribute. The empty row tests a res without one.
    const char* attribute;
    int64_t size;
  } cases[] = {
      {"", -1},
      {" size=\"0\"", 0},
      {" size=\"2147483648\"", 2147483648},
      {" size=\"4294967296\"", 4294967296},
      {" size=\"9223372036854775807\"", INT64_MAX},
      {" size=\"9223372036854775808\"", -1},
      {" size=\"99999999999999999999\"", -1},
      {" size=\" 1234 \"", 1234},
      {" size=\"-5\"", -1},
      {" size=\"+5\"", -1},
      {" size=\"12abc\"", -1},
      {" size=\"\"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    const std::vector<ContentObject> objects =
        Parse(Didl(std::string("<item><res") + c.attribute + ">http://h/x</res></item>"));
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(objects[0].resources.size(), 1u);
    EXPECT_EQ(objects[0].resources[0].size, c.size);
  }
}

// The document begins with white space before its XML declaration and names UTF-16 although its
// bytes are UTF-8. Both must be tolerated, also when the white space, the declaration and the
// three-byte characters arrive one byte at a time.
TEST(DidlLite, ParsesTheSameInPiecesOfAnySize) {
  const std::string document =
      "\r\n <?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
      Didl(
          "<item id=\"a&amp;b\"><dc:title>\xE6\x97\xA5\xE6\x9C\xAC</dc:title>"
          "<res size=\"5\">http://h/1</res></item><container id=\"c\"/>");
  std::vector<ContentObject> whole;
  ASSERT_EQ(ParseDidlLite(document, &whole), XmlStatus::kOk);
  std::vector<ContentObject> pieces;
  DidlLiteParser parser(&pieces);
  // The view points at the loop's own copy of the byte, which is gone after the iteration, so Feed
  // has to take what it needs before it returns.
  for (char c : document) ASSERT_EQ(parser.Feed(std::string_view(&c, 1)), XmlStatus::kOk);
  ASSERT_EQ(parser.Finish(), XmlStatus::kOk);
  ASSERT_EQ(pieces.size(), 2u);
  ASSERT_EQ(whole.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(pieces[i].id, whole[i].id);
    EXPECT_EQ(pieces[i].title, whole[i].title);
    EXPECT_EQ(pieces[i].resources.size(), whole[i].resources.size());
  }
  // Fixed values as well, since two readings that are wrong in the same way would pass the
  // comparison above.
  EXPECT_EQ(whole[0].id, "a&b");
  EXPECT_EQ(whole[0].title, "\xE6\x97\xA5\xE6\x9C\xAC");
}

// Each kind of refusal has its own status. A DOCTYPE is refused as such, before any entity it
// declares could be used, and an empty document is malformed rather than a list without objects.
TEST(DidlLite, RefusesHostileAndBrokenDocuments) {
  std::string deep;
  // Didl adds the document element around these, so the nesting reaches kMaxXmlDepth + 1.
  for (int i = 0; i < kMaxXmlDepth; ++i) deep += "<x>";
  std::string declarations;
  // One declaration more than the limit, on a single item. The prefixes are numbered because a
  // repeated one would be a duplicate attribute and fail as malformed instead.
  for (size_t i = 0; i <= kMaxXmlNamespaces; ++i) {
    declarations += " xmlns:n" + std::to_string(i) + "=\"urn:n\"";
  }
  const struct {
    const char* name;
    std::string document;
    XmlStatus status;
  } cases[] = {
      {"DOCTYPE", "<!DOCTYPE DIDL-Lite>" + Didl(""), XmlStatus::kDoctype},
      {"external entity",
       "<!DOCTYPE d [<!ENTITY e SYSTEM \"http://10.0.0.9/x\">]>" + Didl("<item>&e;</item>"),
       XmlStatus::kDoctype},
      {"nested too deep", Didl(deep), XmlStatus::kTooDeep},
      {"too many namespaces", Didl("<item" + declarations + "/>"), XmlStatus::kTooLarge},
      {"another document element", "<root/>", XmlStatus::kInvalid},
      {"DIDL-Lite in another namespace", "<DIDL-Lite xmlns=\"urn:x\"/>", XmlStatus::kInvalid},
      {"cut short", std::string(kOpen) + "<item>", XmlStatus::kMalformed},
      {"not XML", "DIDL", XmlStatus::kMalformed},
      {"empty", "", XmlStatus::kMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The returned records are dropped; the check is the one on the status inside Parse.
    Parse(c.document, c.status);
  }
}

// Going over these limits is not an error: Parse expects kOk throughout, and what is too much is
// left out.
TEST(DidlLite, KeepsObjectsResourcesAndTextsWithinTheirLimits) {
  std::string many;
  for (size_t i = 0; i <= kMaxContentObjects; ++i) many += "<item/>";
  EXPECT_EQ(Parse(Didl(many)).size(), kMaxContentObjects);

  std::string resources;
  // The numbered addresses show which resources survive: the last one kept must be number
  // kMaxResourcesPerObject - 1, so it is the surplus at the end that is dropped.
  for (size_t i = 0; i <= kMaxResourcesPerObject; ++i) {
    resources += "<res>http://h/" + std::to_string(i) + "</res>";
  }
  const std::vector<ContentObject> one = Parse(Didl("<item>" + resources + "</item>"));
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(one[0].resources.size(), kMaxResourcesPerObject);
  EXPECT_EQ(one[0].resources.back().URI, "http://h/" + std::to_string(kMaxResourcesPerObject - 1));

  std::string full;
  for (size_t i = 0; i < kMaxResourcesPerObject; ++i) full += "<res/>";
  std::string allResources;
  // One item more than the quotient always passes the total: with limits of 10 in all and 4 per
  // object, 3 items carry 12 resources. No single item exceeds its own limit, so only the limit
  // for the whole document can apply.
  for (size_t i = 0; i <= kMaxContentResources / kMaxResourcesPerObject; ++i) {
    allResources += "<item>" + full + "</item>";
  }
  size_t kept = 0;
  for (const ContentObject& object : Parse(Didl(allResources))) kept += object.resources.size();
  EXPECT_EQ(kept, kMaxContentResources);

  // A text of exactly the limit is kept whole, and one character more empties the field instead of
  // shortening it. The object and its resource stay, with an empty id and an empty URI.
  const std::string longest(kMaxContentField, 't');
  const std::vector<ContentObject> texts =
      Parse(Didl("<item id=\"" + longest + "x\"><dc:title>" + longest + "</dc:title><dc:creator>" +
                 longest + "x</dc:creator><res>" + longest + "x</res></item>"));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].id, "");
  EXPECT_EQ(texts[0].title, longest);
  EXPECT_EQ(texts[0].creator, "");
  ASSERT_EQ(texts[0].resources.size(), 1u);
  EXPECT_EQ(texts[0].resources[0].URI, "");
}

}  // namespace
}  // namespace lumenhall
