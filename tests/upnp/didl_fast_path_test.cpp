// The fast path of the DIDL-Lite parser against expat alone: a table of documents that both
// must read alike, whole and in pieces, with where the fast path must hand over to expat.
#include "upnp/content_directory/didl_fast_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upnp/content_directory/didl_lite.h"
#include "upnp/content_directory/media_class.h"

namespace lumenhall {
namespace {

// Only the start tag, so that Didl can close it and Nested can leave it open. It binds the default
// namespace, dc and upnp, and kItem relies on all three.
constexpr char kOpen[] =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";

std::string Didl(const std::string& objects) {
  return kOpen + objects + "</DIDL-Lite>";
}

// One complete item. The last test reads its title and its size of 42 back, and the "cut short"
// row counts on its length, so a change here has to be carried to both.
constexpr char kItem[] =
    "<item id=\"1\" parentID=\"0\" restricted=\"1\"><dc:title>Song</dc:title>"
    "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
    "<res protocolInfo=\"http-get:*:audio/mpeg:*\" size=\"42\">http://h/1.mp3</res></item>";

// Results as minidlna and gerbera send them (captured on a test network; a folder of music).
constexpr char kMinidlnaResult[] =
    "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upn"
    "p-org:metadata-1-0/upnp/\" xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" xml"
    "ns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">\n<item id=\"1$4$0\" parentID=\"1$4\" "
    "restricted=\"1\" refID=\"64$0$0$0\"><dc:title>01 Tr\xC3\xA4""umerei &lt;1&gt;</dc:tit"
    "le><upnp:class>object.item.audioItem.musicTrack</upnp:class><res size=\"200000\" dura"
    "tion=\"0:00:16.222\" bitrate=\"96000\" sampleFrequency=\"24000\" nrAudioChannels=\"2\""
    " protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DL"
    "NA.ORG_FLAGS=01700000000000000000000000000000\">http://10.77.0.1:8200/MediaItems/24.m"
    "p3</res></item><item id=\"1$4$2\" parentID=\"1$4\" restricted=\"1\" refID=\"64$1$0\">"
    "<dc:title>clip</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class><re"
    "s size=\"100000\" duration=\"0:00:00.000\" bitrate=\"0\" sampleFrequency=\"0\" nrAudi"
    "oChannels=\"2\" protocolInfo=\"http-get:*:audio/mp4:*\">http://10.77.0.1:8200/MediaIt"
    "ems/27.m4a</res></item><item id=\"1$4$1\" parentID=\"1$4\" restricted=\"1\" refID=\"6"
    "4$0$1\"><dc:title>song</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:c"
    "lass><res size=\"100000\" duration=\"0:00:00.000\" bitrate=\"0\" sampleFrequency=\"0\""
    " nrAudioChannels=\"0\" protocolInfo=\"http-get:*:audio/x-flac:*\">http://10.77.0.1:82"
    "00/MediaItems/25.flac</res></item></DIDL-Lite>";
// Gives two records, a container and an item. The default namespace is declared first here but
// third in the result above, so the two together show that the order of declarations does not
// matter. The literals break inside tags and inside a reference, which is harmless because
// adjacent literals are joined into one string.
constexpr char kGerberaResult[] =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" xmlns:dc=\"http://p"
    "url.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><co"
    "ntainer id=\"5\" parentID=\"4\" restricted=\"1\" childCount=\"1\"><dc:title>Album &am"
    "p; Co</dc:title><upnp:class>object.container</upnp:class></container><item id=\"7\" p"
    "arentID=\"4\" restricted=\"1\"><dc:title>song.flac</dc:title><upnp:class>object.item<"
    "/upnp:class><res protocolInfo=\"http-get:*:application/octet-stream:*\" size=\"100000"
    "\">http://10.77.0.1:49152/content/media/object_id/7/res_id/0/ext/file.flac</res></ite"
    "m></DIDL-Lite>";

// The document element with elements nested inside it to `depth` in all.
std::string Nested(int depth) {
  // The document element is level one and the loop starts at 1, so Nested(3) is DIDL-Lite with two
  // elements below it. Nothing is closed: the one caller goes a level past kMaxXmlDepth and
  // expects the refusal before an end tag could matter.
  std::string nested = kOpen;
  for (int i = 1; i < depth; ++i) nested += "<a>";
  return nested;
}

// What one run of the parser gave. The status must start as kOk, since the loop in Read goes on
// only while it is.
struct Reading {
  XmlStatus status = XmlStatus::kOk;
  std::vector<ContentObject> objects;
  bool byExpat = false;
};

// Feeds the text in pieces of the given number of bytes and reports the first failure: a failed
// Feed ends the loop and Finish is then skipped, so no later status can replace it. For a text
// that is not empty the piece must not be 0, or the loop would never advance.
Reading Read(const std::string& text, DidlReading how, size_t piece) {
  Reading reading;
  DidlLiteParser parser(&reading.objects, how);
  for (size_t at = 0; at < text.size() && reading.status == XmlStatus::kOk; at += piece) {
    // substr clamps the length, so the last piece may be shorter: 10 bytes in pieces of 7 are fed
    // as 7 and 3.
    reading.status = parser.Feed(std::string_view(text).substr(at, piece));
  }
  // Only the end of the input can show that a document was cut short, so that failure depends on
  // this call.
  if (reading.status == XmlStatus::kOk) reading.status = parser.Finish();
  reading.byExpat = parser.ReadByExpat();
  return reading;
}

// One row of the table both table-driven tests walk: the comparison with expat uses status and
// objects, the handover test uses handsOver.
struct Case {
  const char* what;
  std::string text;
  XmlStatus status;   // expat's verdict
  // Independent of the status. Version 1.1 in the declaration, a name outside ASCII and a name
  // with two colons are handed over and still read with kOk, while the text cut short fails
  // without a handover.
  bool handsOver;     // whether the fast path, fed the whole text, hands it to expat
  // A record counts from its start tag on, even if the document fails inside the object: the
  // mismatched end tag leaves 1. If the start tag itself is refused, as with the duplicate
  // attribute, there is none.
  size_t objects;     // how many records expat keeps
};

// Each object element gets its own record, however it is nested: the row with unknown elements
// gives 3, for the item below desc, the item after it and the container inside that one. In the
// "cut short" row the 300 bytes are 161 of kOpen, 123 of the item up to the end of its class and
// 16 of the res start tag, so the text stops within an attribute name, after the item was
// recorded.
std::vector<Case> Cases() {
  return {
      {"a minidlna answer", kMinidlnaResult, XmlStatus::kOk, false, 3},
      {"a gerbera answer", kGerberaResult, XmlStatus::kOk, false, 2},
      {"plain objects", Didl(std::string(kItem) + "<container id=\"2\" childCount=\"3\"/>"),
       XmlStatus::kOk, false, 2},
      {"DIDL, dc and upnp bound to other prefixes",
       "<D:DIDL-Lite xmlns:D=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
       "xmlns:t=\"http://purl.org/dc/elements/1.1/\" "
       "xmlns:u=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><D:item id=\"1\"><t:title>T</t:title>"
       "<u:artist>A</u:artist><D:res>u</D:res></D:item></D:DIDL-Lite>",
       XmlStatus::kOk, false, 1},
      {"prefixes rebound, default namespace changed below an item",
       Didl("<item id=\"1\"><dc:title xmlns:dc=\"urn:other\">no</dc:title>"
            "<title xmlns=\"http://purl.org/dc/elements/1.1/\">yes</title>"
            "<res xmlns=\"urn:other\">no</res><upnp:class xmlns:upnp=\"\">object.item</upnp:class>"
            "</item><item id=\"2\"><dc:title>back</dc:title></item>"),
       XmlStatus::kOk, false, 2},
      {"undeclared prefixes and default namespace",
       "<DIDL-Lite><item id=\"1\"><dc:title>T</dc:title><upnp:class>object.item.videoItem"
       "</upnp:class></item></DIDL-Lite>",
       XmlStatus::kOk, false, 1},
      {"references, quotes and line ends in text and attributes",
       Didl("<item id='a&amp;b&#x22;&#39;\"' parentID=\"x\r\ny\tz&#10;\"><dc:title>&lt;T&gt; "
            "&#233;&#x1F3B5;&quot;&apos;\r\n\r1]</dc:title><res>\r\n http://h/&amp; </res></item>"),
       XmlStatus::kOk, false, 1},
      {"CDATA, comments and processing instructions",
       "<!-- before --><?pi before?>" +
           Didl("<!--x--><item id=\"1\"><?pi?><dc:title>a<![CDATA[<b>&amp;\r\n]]]]>c<!-- - -->d"
                "</dc:title></item><?pi after ?>") +
           "<!-- after -->",
       XmlStatus::kOk, false, 1},
      {"nested unknown elements and markup inside fields",
       Didl("<desc id=\"d\"><x:y xmlns:x=\"urn:x\"><item id=\"1\"><dc:title>A<b>B</b>C</dc:title>"
            "</item></x:y></desc><item id=\"2\"><z><dc:title>not a field</dc:title></z>"
            "<dc:title>own</dc:title><container id=\"3\"/></item>"),
       XmlStatus::kOk, false, 3},
      {"whatever follows the document element", Didl(kItem) + "<junk>&bad;\x01", XmlStatus::kOk,
       false, 1},
      {"not DIDL-Lite", "<Other>" + std::string(kItem) + "</Other>", XmlStatus::kInvalid, true,
       0},
      {"an XML declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + Didl(kItem),
       XmlStatus::kOk, false, 1},
      {"an XML declaration with every part",
       "<?xml version='1.0' encoding = 'ISO-8859-1' standalone=\"yes\" ?>\r\n" + Didl(kItem),
       XmlStatus::kOk, false, 1},
      {"an unusual XML declaration", "<?xml version=\"1.1\"?>" + Didl(kItem), XmlStatus::kOk,
       true, 1},
      {"a malformed XML declaration", "<?xml encoding=\"utf-8\"?>" + Didl(kItem),
       XmlStatus::kMalformed, true, 0},
      {"an encoding name that starts with '_'",
       "<?xml version=\"1.0\" encoding=\"_utf8\"?>" + Didl(kItem), XmlStatus::kMalformed, true,
       0},
      {"an XML declaration not at the start", "<!-- -->\n<?xml version=\"1.0\"?>" + Didl(kItem),
       XmlStatus::kMalformed, true, 0},
      {"a DOCTYPE", "<!DOCTYPE DIDL-Lite>" + Didl(kItem), XmlStatus::kDoctype, true, 0},
      {"a name outside ASCII, after a good object",
       Didl(std::string(kItem) + "<item id=\"2\"><\xC3\xA9t>x</\xC3\xA9t></item>"),
       XmlStatus::kOk, true, 2},
      {"two colons in a name", Didl("<item id=\"1\"><a:b:c>x</a:b:c></item>"), XmlStatus::kOk,
       true, 1},
      {"an unknown entity", Didl(std::string(kItem) + "<item id=\"2\">&nbsp;</item>"),
       XmlStatus::kMalformed, true, 2},
      {"a mismatched end tag", Didl("<item id=\"1\"><dc:title>x</dc:titel></item>"),
       XmlStatus::kMalformed, true, 1},
      {"a duplicate attribute", Didl("<item id=\"1\" id=\"2\"/>"), XmlStatus::kMalformed, true,
       0},
      {"\"]]>\" in text", Didl("<item id=\"1\"><dc:title>a]]>b</dc:title></item>"),
       XmlStatus::kMalformed, true, 1},
      {"'<' in an attribute", Didl("<item id=\"<\"/>"), XmlStatus::kMalformed, true, 0},
      {"\"--\" in a comment", Didl("<item id=\"1\"><!-- a -- b --></item>"),
       XmlStatus::kMalformed, true, 1},
      {"a control character", Didl("<item id=\"1\"><dc:title>a\x01</dc:title></item>"),
       XmlStatus::kMalformed, true, 1},
      {"ill-formed UTF-8", Didl("<item id=\"1\"><dc:title>\xC3(\xED\xA0\x80</dc:title></item>"),
       XmlStatus::kMalformed, true, 1},
      {"U+FFFE", Didl("<item id=\"1\" parentID=\"\xEF\xBF\xBE\"/>"), XmlStatus::kMalformed, true,
       0},
      {"cut short", Didl(kItem).substr(0, 300), XmlStatus::kMalformed, false, 1},
      {"too deep", Nested(kMaxXmlDepth + 1), XmlStatus::kTooDeep, true, 0},
  };
}

// Expat's own reading is first held against the table, then serves as the reference for the fast
// path. A wrong row therefore shows up as a failure of the first two checks, apart from a
// disagreement between the two readers.
TEST(DidlFastPath, ReadsEveryDocumentAsExpatDoes) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const Reading expat = Read(c.text, DidlReading::kExpatOnly, c.text.size());
    EXPECT_EQ(expat.status, c.status);
    EXPECT_EQ(expat.objects.size(), c.objects);
    // The whole text comes first, then sizes that split it at other places. With single bytes,
    // each tag, reference, CR LF pair and multi-byte character is spread over several Feed calls.
    for (size_t piece : {c.text.size(), size_t{1}, size_t{7}, size_t{64}}) {
      SCOPED_TRACE(piece);
      const Reading fast = Read(c.text, DidlReading::kFastPath, piece);
      EXPECT_EQ(fast.status, expat.status);
      // After a failure, what expat handed on before it depends on where its pieces ended.
      if (piece == c.text.size() || expat.status == XmlStatus::kOk) {
        // Compares whole records, not just their number. A failure here prints only the
        // expression, so the two traces are what name the row and the piece size.
        EXPECT_TRUE(fast.objects == expat.objects);
      }
    }
  }
}

// Guards both directions: a handover that is not needed would cost the fast path its use, and a
// missing one would mean it judged input that the table leaves to expat.
TEST(DidlFastPath, StepsAsideOnlyWhereItMust) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    std::vector<ContentObject> objects;
    DidlLiteParser parser(&objects, DidlReading::kFastPath);
    // An empty text would give the fast path nothing to decide on, and the check below would say
    // nothing.
    ASSERT_NE(c.text.size(), 0u);
    // Fed whole, but not finished: what the fast path read to the end is its own.
    parser.Feed(c.text);
    // The status of Feed is left unchecked, because many rows are meant to fail; the test above
    // covers it.
    EXPECT_EQ(parser.ReadByExpat(), c.handsOver);
  }
}

// The handover comes in the middle of a document, inside the second item, when the first is
// already complete. The first must neither be lost nor be recorded again by expat.
TEST(DidlFastPath, KeepsTheObjectsBeforeAnObjectItHandsOver) {
  std::vector<ContentObject> objects;
  DidlLiteParser parser(&objects, DidlReading::kFastPath);
  // The element name outside ASCII forces the handover, yet Feed still answers kOk: the change of
  // reader does not show in the status, only in ReadByExpat.
  EXPECT_EQ(parser.Feed(Didl(std::string(kItem) + "<item id=\"2\"><t\xC3\xA9/></item>")),
            XmlStatus::kOk);
  EXPECT_TRUE(parser.ReadByExpat());
  EXPECT_EQ(parser.Finish(), XmlStatus::kOk);
  // Two records exactly: a third would mean that an object was recorded by both readers. The check
  // also has to stop the test before the indexing below.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].title, "Song");
  // A field from the end of the first item, so the record is shown to be complete and not just
  // begun.
  EXPECT_EQ(objects[0].resources.at(0).size, 42);
  EXPECT_EQ(objects[1].id, "2");
}

}  // namespace
}  // namespace lumenhall
