// Documents the strict parse refuses, read on by the recovering reader: every object that can
// be read is kept, a damaged one repaired or dropped, the same whichever way the strict parse
// read up to the damage and however the text was cut into pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/upnp/salvage_documents.h"
#include "upnp/content_directory/didl_lite.h"
#include "upnp/content_directory/media_class.h"

namespace lumenhall {
namespace {

using salvage::Around;
using salvage::Item;
using salvage::kOpen;

// What one reading leaves behind: the status, the objects kept, and how the damage was accounted
// for.
struct Outcome {
  XmlStatus status = XmlStatus::kOk;
  std::vector<ContentObject> objects;
  uint32_t repaired = 0;
  uint32_t dropped = 0;
  // Repairs that belong to no object, such as one in the document element's start tag.
  uint32_t outside = 0;
  bool damaged = false;
};

Outcome Read(const std::string& text, DidlReading reading, size_t piece) {
  Outcome outcome;
  // The parser writes through this pointer while it is fed, so `outcome` has to stay in place
  // until the parser is done.
  DidlLiteParser parser(&outcome.objects, reading, OnDamage::kRecover);
  XmlStatus status = XmlStatus::kOk;
  for (size_t at = 0; at < text.size() && status == XmlStatus::kOk; at += piece) {
    // substr stops at the end of the text, so the last piece may be shorter than `piece`.
    status = parser.Feed(std::string_view(text).substr(at, piece));
  }
  // Finish runs only when each Feed succeeded; otherwise the first failure is the status. The
  // counts are taken after it, since a text that simply stops is known to be incomplete only
  // there.
  outcome.status = status == XmlStatus::kOk ? parser.Finish() : status;
  outcome.repaired = parser.RepairedObjects();
  outcome.dropped = parser.DroppedObjects();
  outcome.outside = parser.RepairsOutsideObjects();
  outcome.damaged = parser.Damaged();
  return outcome;
}

TEST(DidlSalvage, KeepsWhatCanBeReadAndRepairsOrDropsTheDamagedObject) {
  std::string deep;
  // These levels alone use up the depth limit, and the document element and the item around them
  // carry the nesting past it. All tags are closed again, so depth is the sole damage.
  for (int i = 0; i < kMaxXmlDepth; ++i) deep += "<x>";
  for (int i = 0; i < kMaxXmlDepth; ++i) deep += "</x>";
  // The counts show where the line is drawn. Damage inside a value or an attribute leaves a usable
  // object and counts as repaired; a missing end tag or a start tag broken by markup makes the
  // object dropped. The text cut short counts twice: once for item 2, and once outside, for the
  // document element left open. Inserting at 10 puts " a=b" right behind "<DIDL-Lite".
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> titles;  // of the objects kept, in order
    uint32_t repaired;
    uint32_t dropped;
    uint32_t outside;
  } cases[] = {
      {"a bare '&'", Around(Item("2", "Tom & Jerry")), {"One", "Tom & Jerry", "Three"}, 1, 0, 0},
      {"a Latin-1 byte",
       Around(Item("2", "Caf\xE9")),
       {"One", "Caf\xEF\xBF\xBD", "Three"},
       1,
       0,
       0},
      {"a control character",
       Around(Item("2",
                   "A\x01"
                   "B")),
       {"One", "AB", "Three"},
       1,
       0,
       0},
      {"a control character by its number",
       Around(Item("2", "A&#1;B")),
       {"One", "AB", "Three"},
       1,
       0,
       0},
      {"an entity no document may use",
       Around(Item("2", "Caf&eacute;")),
       {"One", "Caf&eacute;", "Three"},
       1,
       0,
       0},
      {"a bare '<'", Around(Item("2", "a < b")), {"One", "a < b", "Three"}, 1, 0, 0},
      {"a noncharacter",
       Around(Item("2", "x\xEF\xBF\xBFy")),
       {"One", "x\xEF\xBF\xBDy", "Three"},
       1,
       0,
       0},
      {"an attribute without quotes",
       Around("<item id=2><dc:title>Two</dc:title></item>"),
       {"One", "Two", "Three"},
       1,
       0,
       0},
      {"a repeated attribute",
       Around("<item id=\"2\" id=\"9\"><dc:title>Two</dc:title></item>"),
       {"One", "Two", "Three"},
       1,
       0,
       0},
      {"a field not closed",
       Around("<item id=\"2\"><dc:title>Two</item>"),
       {"One", "Three"},
       0,
       1,
       0},
      {"an object not closed",
       kOpen + Item("1", "One") + "<item id=\"2\"><dc:title>Two</dc:title>" + Item("3", "Three") +
           "</DIDL-Lite>",
       {"One", "Three"},
       0,
       1,
       0},
      {"cut short", kOpen + Item("1", "One") + "<item id=\"2\"><dc:title>Tw", {"One"}, 0, 1, 1},
      {"a start tag cut by markup",
       Around("<item id=\"2\" <dc:title>Two</dc:title></item>"),
       {"One", "Three"},
       0,
       1,
       0},
      {"nested too deep", Around("<item id=\"2\">" + deep + "</item>"), {"One", "Three"}, 0, 1, 0},
      {"an end tag that closes nothing",
       Around("<item id=\"2\"><dc:title>Two</dc:title></b></item>"),
       {"One", "Two", "Three"},
       1,
       0,
       0},
      {"damage in the first object",
       kOpen + Item("1", "&") + Item("3", "Three") + "</DIDL-Lite>",
       {"&", "Three"},
       1,
       0,
       0},
      {"damage between objects", Around("\xE9"), {"One", "Three"}, 0, 0, 1},
      {"damage in the document element's start tag",
       std::string(kOpen).insert(10, " a=b") + Item("1", "One") + "</DIDL-Lite>",
       {"One"},
       0,
       0,
       1},
      {"the document element not closed",
       kOpen + Item("1", "One") + Item("3", "Three"),
       {"One", "Three"},
       0,
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This reading of the whole text is the reference that the readings in pieces are compared
    // with below.
    const Outcome whole = Read(c.text, DidlReading::kFastPath, c.text.size());
    // An assertion, as the comparisons below mean nothing when the text was refused. It ends the
    // whole test, not just this case.
    ASSERT_EQ(whole.status, XmlStatus::kOk);
    std::vector<std::string> titles;
    for (const ContentObject& object : whole.objects) titles.push_back(object.title);
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(whole.repaired, c.repaired);
    EXPECT_EQ(whole.dropped, c.dropped);
    EXPECT_EQ(whole.outside, c.outside);
    // Set even when no object was touched, as with damage between two objects.
    EXPECT_TRUE(whole.damaged);
    // The objects before and after the damage are what the strict parse makes of them.
    std::vector<ContentObject> good;
    // The undamaged neighbours, read strictly. Comparing whole objects with these covers more than
    // the title: recovery may not alter anything operator== looks at.
    ASSERT_EQ(ParseDidlLite(kOpen + Item("1", "One") + Item("3", "Three") + "</DIDL-Lite>", &good),
              XmlStatus::kOk);
    // Skipped when the damage is in the first object, where the title is "&".
    if (c.titles.front() == "One") {
      EXPECT_EQ(whole.objects.front(), good.front());
    }
    // Skipped where nothing follows the damage, as in the text cut short.
    if (c.titles.back() == "Three") {
      EXPECT_EQ(whole.objects.back(), good.back());
    }
    // Whichever way the strict parse read up to the damage, in pieces or whole.
    for (DidlReading reading : {DidlReading::kFastPath, DidlReading::kExpatOnly}) {
      // A size of 1 splits every token, 7 and 64 cut at other places, and the full length feeds
      // the text in one go. With two readings that makes eight runs for each case.
      for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, c.text.size()}) {
        const Outcome other = Read(c.text, reading, piece);
        EXPECT_EQ(other.status, whole.status) << piece;
        EXPECT_EQ(other.objects, whole.objects) << piece;
        EXPECT_EQ(other.repaired, whole.repaired) << piece;
        EXPECT_EQ(other.dropped, whole.dropped) << piece;
      }
    }
  }
}

TEST(DidlSalvage, WhatIsNeverSalvaged) {
  // Recovery is switched on here too, yet these end in an error. In the second case &bad; already
  // breaks the strict parse, so the DOCTYPE behind it has to be caught while recovering. In the
  // third, the '&' alone could be mended, but the document element is the wrong one.
  const struct {
    const char* name;
    std::string text;
    XmlStatus status;
  } cases[] = {
      {"a DOCTYPE", "<!DOCTYPE DIDL-Lite>" + Around(""), XmlStatus::kDoctype},
      {"an entity declared later", Around("&bad; <!DOCTYPE x [<!ENTITY e \"boom\">]>"),
       XmlStatus::kDoctype},
      {"another document element", "<root><item id=\"1\">&</item></root>", XmlStatus::kInvalid},
      {"no document element at all", "\xE9 not XML", XmlStatus::kMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (DidlReading reading : {DidlReading::kFastPath, DidlReading::kExpatOnly}) {
      EXPECT_EQ(Read(c.text, reading, c.text.size()).status, c.status);
    }
  }
}

// Without kRecover the strict parse's failure stands, as it always did.
TEST(DidlSalvage, OnlyWhenAsked) {
  std::vector<ContentObject> objects;
  // The same bare '&' that the recovering reader repairs above.
  EXPECT_EQ(ParseDidlLite(Around(Item("2", "Tom & Jerry")), &objects), XmlStatus::kMalformed);
}

// The text the decoder of the Browse answer repaired: the object it lies in counts as repaired.
TEST(DidlSalvage, DamageNotedByTheDecoderIsTheObjectsWhereItStands) {
  for (DidlReading reading : {DidlReading::kFastPath, DidlReading::kExpatOnly}) {
    std::vector<ContentObject> objects;
    DidlLiteParser parser(&objects, reading, OnDamage::kRecover);
    const std::string text = Around(Item("2", "Caf\xEF\xBF\xBD"));
    // Points just behind "Caf", where the three bytes of the replacement character begin.
    const size_t at = text.find("Caf") + 3;
    ASSERT_EQ(parser.Feed(text.substr(0, at)), XmlStatus::kOk);
    // The note carries no position: it applies to where the parser stands, so it has to come
    // between the two Feeds. Item 2 is open at that point and takes the damage.
    parser.NoteDamage("a byte that is no character taken as U+FFFD");
    ASSERT_EQ(parser.Feed(text.substr(at)), XmlStatus::kOk);
    ASSERT_EQ(parser.Finish(), XmlStatus::kOk);
    // Guards the access to objects[1] below.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[1].title, "Caf\xEF\xBF\xBD");
    // The text is well-formed, so this 1 comes from the note alone.
    EXPECT_EQ(parser.RepairedObjects(), 1u);
    EXPECT_EQ(parser.DroppedObjects(), 0u);
  }
}

}  // namespace
}  // namespace lumenhall
