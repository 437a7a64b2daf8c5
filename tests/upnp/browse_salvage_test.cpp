// Browse answers whose Result the strict parse refuses: the recovering pass keeps every object
// it can read and counts what it repaired or dropped, the same however the answer is cut.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/upnp/salvage_documents.h"
#include "upnp/content_directory/browse_soap.h"

namespace lumenhall {
namespace {

using salvage::Item;

// The markup lands between two sound objects titled "One" and "Three", so a damaged middle object
// also shows whether its neighbours survive it.
std::string Didl(const std::string& middle) {
  return salvage::Around(middle);
}

// The result goes in exactly as given, so the caller decides whether it is escaped or CDATA. The
// count is a string and not a number because one case damages it on purpose, with "3\xE9", to put
// the harm outside the Result.
std::string Answer(const std::string& result, const std::string& numberReturned = "3") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><Result>" +
         result + "</Result><NumberReturned>" + numberReturned +
         "</NumberReturned><TotalMatches>3</TotalMatches><UpdateID>1</UpdateID>"
         "</u:BrowseResponse></s:Body></s:Envelope>";
}

// The piece size must be above zero, or the loop would not advance. A body of 100 bytes in pieces
// of 64 is fed as 64 and then 36. Finish is called even after Feed has refused a piece, since the
// error is read from its result.
std::unique_ptr<BrowseResult> ParseInPieces(const std::string& body, size_t piece,
                                            ResultDecoding decoding, OnDamage onDamage) {
  BrowseAnswerParser parser(decoding, onDamage);
  for (size_t at = 0; at < body.size(); at += piece) {
    if (!parser.Feed(body.data() + at, std::min(piece, body.size() - at))) break;
  }
  return parser.Finish();
}

TEST(BrowseSalvage, KeepsEveryObjectItCanReadOfADamagedResult) {
  // In the case of the bare '&' in escaped text, the search finds "&gt;X&lt;" and steps 4
  // characters past "&gt;" to reach the X. Replacing it after escaping leaves the '&' of "R&B"
  // bare in the answer itself, not in the DIDL-Lite inside it.
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> titles;  // empty: the answer stays malformed
    // An object that was mended and kept counts here, one that was lost counts in dropped: "Tom &
    // Jerry" gives 1 and 0, the unclosed item 0 and 1. Neither is compared where titles is empty.
    uint32_t repaired;
    uint32_t dropped;
    bool byExpatToo;  // the damage lies in the DIDL-Lite, which expat decodes alike
  } cases[] = {
      {"a bare '&' in the DIDL-Lite",
       Answer(EscapeXml(Didl(Item("2", "Tom & Jerry")))),
       {"One", "Tom & Jerry", "Three"},
       1,
       0,
       true},
      {"a bare '&' in CDATA",
       Answer("<![CDATA[" + Didl(Item("2", "Tom & Jerry")) + "]]>"),
       {"One", "Tom & Jerry", "Three"},
       1,
       0,
       true},
      {"a Latin-1 byte in a UTF-8 answer",
       Answer(EscapeXml(Didl(Item("2", "Caf\xE9")))),
       {"One", "Caf\xEF\xBF\xBD", "Three"},
       1,
       0,
       false},
      {"a control character",
       Answer(EscapeXml(Didl(Item("2",
                                  "A\x02"
                                  "B")))),
       {"One", "AB", "Three"},
       1,
       0,
       false},
      {"a bare '&' in the escaped text",
       Answer(EscapeXml(Didl(Item("2", "X")))
                  .replace(EscapeXml(Didl(Item("2", "X"))).find("&gt;X&lt;") + 4, 1, "R&B")),
       {"One", "R&B", "Three"},
       1,
       0,
       false},
      {"an object that is not closed",
       Answer(EscapeXml(Didl("<item id=\"2\"><dc:title>Two</dc:title>"))),
       {"One", "Three"},
       0,
       1,
       true},
      {"nothing left to keep",
       Answer(EscapeXml("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">"
                        "<item id=\"1\"><dc:title>A &</dc:title></DIDL-Lite>")),
       {},
       0,
       0,
       true},
      {"damage outside the Result", Answer(EscapeXml(Didl("")), "3\xE9"), {}, 0, 0, true},
      {"an element inside the Result", Answer("<b/>" + EscapeXml(Didl(""))), {}, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The strict parse refuses each of them.
    EXPECT_EQ(ParseBrowseAnswer(c.body, ResultDecoding::kScanner, OnDamage::kFail)->error,
              kBrowseMalformedAnswer);
    std::vector<ResultDecoding> decodings = {ResultDecoding::kScanner};
    if (c.byExpatToo) decodings.push_back(ResultDecoding::kExpatOnly);
    for (ResultDecoding decoding : decodings) {
      // Sizes run 1, 2, 3 up to 64, then 161, 258 and so on in steps of 97. Small cuts fall at
      // each position of a tag or reference, while the wide steps keep the number of parses down
      // for longer bodies.
      for (size_t piece = 1; piece <= c.body.size(); piece += piece < 64 ? 1 : 97) {
        SCOPED_TRACE(std::string(decoding == ResultDecoding::kScanner ? "scanner" : "expat") +
                     ", pieces of " + std::to_string(piece));
        const auto result = ParseInPieces(c.body, piece, decoding, OnDamage::kRecover);
        // A refused answer must also hand out no objects, even those read before the damage was
        // met.
        if (c.titles.empty()) {
          ASSERT_EQ(result->error, kBrowseMalformedAnswer);
          EXPECT_TRUE(result->objects.empty());
          continue;
        }
        ASSERT_EQ(result->error, kBrowseOk);
        std::vector<std::string> titles;
        for (const ContentObject& object : result->objects) titles.push_back(object.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(result->repairedObjects, c.repaired);
        EXPECT_EQ(result->droppedObjects, c.dropped);
        // The count follows the objects that were kept, not those met: with the unclosed item it
        // is 2.
        EXPECT_EQ(result->parsedCount, c.titles.size());
        // This stays what the server claimed, also when an object was dropped, so a caller can see
        // the two numbers differ.
        EXPECT_EQ(result->NumberReturned, 3u);
      }
    }
  }
}

// Expat alone cannot read on past bytes it refuses in the answer itself: only the scanner of
// UTF-8 answers mends those.
TEST(BrowseSalvage, BytesExpatRefusesInTheAnswerStayMalformedOnItsRoute) {
  const std::string body = Answer(EscapeXml(Didl(Item("2", "Caf\xE9"))));
  EXPECT_EQ(ParseBrowseAnswer(body, ResultDecoding::kExpatOnly)->error, kBrowseMalformedAnswer);
  // With its default arguments ParseBrowseAnswer recovers from damage, so a test that wants the
  // strict outcome has to pass OnDamage::kFail.
  EXPECT_EQ(ParseBrowseAnswer(body)->error, kBrowseOk);
}

// An answer the strict parse accepts is read as it stands: nothing counted.
TEST(BrowseSalvage, AnUndamagedAnswerCountsNothing) {
  const std::string body = Answer(EscapeXml(Didl(Item("2", "Two"))));
  // kRecovering is asked for directly here, so the recovering pass itself must report zero repairs
  // on sound input.
  for (ResultDecoding decoding :
       {ResultDecoding::kScanner, ResultDecoding::kExpatOnly, ResultDecoding::kRecovering}) {
    const auto result = ParseBrowseAnswer(body, decoding);
    ASSERT_EQ(result->error, kBrowseOk);
    EXPECT_EQ(result->objects.size(), 3u);
    EXPECT_EQ(result->repairedObjects, 0u);
    EXPECT_EQ(result->droppedObjects, 0u);
    // Equal counts would not show an altered field, so the objects themselves are compared with
    // those of the strict parse.
    EXPECT_EQ(result->objects,
              ParseBrowseAnswer(body, ResultDecoding::kScanner, OnDamage::kFail)->objects);
  }
}

}  // namespace
}  // namespace lumenhall
