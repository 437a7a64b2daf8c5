/*
 * Checks how Browse requests are written and how their SOAP answers are read, from the envelope
 * down to the objects of the DIDL-Lite inside the Result. Test answers are built as strings from
 * the inside out, with Answer or Fault filling Envelope, and then go through BrowseAnswerParser by
 * repeated Feed calls and one Finish. ForEachParse and ExpectSameHoweverCut repeat a parse on both
 * decoding routes and with several piece sizes, since neither may change the outcome. Damage
 * handling is set to fail in these helpers, so a flaw shows as an error instead of being mended.
 */
#include "upnp/content_directory/browse_soap.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace lumenhall {
namespace {

// The size of 4000000000 does not fit a signed 32-bit number, whose largest value is 2147483647,
// so a narrow field would show. The title has a two-byte UTF-8 character and an "&amp;" of its
// own, which becomes "&amp;amp;" once the document is escaped into a Result and has to be decoded
// twice.
constexpr char kDidl[] =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
    "<container id=\"1\" parentID=\"0\" childCount=\"2\"><dc:title>Music</dc:title>"
    "<upnp:class>object.container.storageFolder</upnp:class></container>"
    "<item id=\"2\" parentID=\"0\"><dc:title>Caf\xC3\xA9 &amp; Bar</dc:title>"
    "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
    "<res protocolInfo=\"http-get:*:audio/mpeg:*\" size=\"4000000000\">http://10.0.0.2/2.mp3"
    "</res></item></DIDL-Lite>";

// The body is inserted without escaping. Other tests look for the first "utf-8" in the output to
// change the declared encoding, so the declaration has to stay in front of any other such text.
// The line end after the closing tag is part of the input and must be accepted.
std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
         body + "</s:Body></s:Envelope>\r\n";
}

// The counts are passed as markup so that a case can leave the elements out altogether with "".
// The defaults differ from each other, 2, 7 and 31, so values read into the wrong field are
// noticed; 2 is also the number of objects in kDidl.
std::string Answer(const std::string& result, const char* counts =
                                                  "<NumberReturned>2</NumberReturned>"
                                                  "<TotalMatches>7</TotalMatches>"
                                                  "<UpdateID>31</UpdateID>") {
  return Envelope(
      "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><Result>" +
      result + "</Result>" + counts + "</u:BrowseResponse>");
}

// The detail is a whole element, not just its text: with "" the fault has no detail element at
// all, which must give kBrowseFaultWithoutCode.
std::string Fault(const std::string& detail) {
  return Envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>" +
                  detail + "</s:Fault>");
}

// The strict parse, the judge of these tests (the recovering pass has tests of its own).
std::unique_ptr<BrowseResult> ParseInPieces(const std::string& body, size_t piece,
                                            ResultDecoding decoding = ResultDecoding::kScanner,
                                            OnDamage onDamage = OnDamage::kFail) {
  BrowseAnswerParser parser(decoding, onDamage);
  // A piece size of zero would never advance. For an empty body the loop does not run, and Finish
  // alone has to report the malformed answer.
  for (size_t at = 0; at < body.size(); at += piece) {
    // Once Feed returns false the remaining pieces are not offered; the error is still taken from
    // Finish.
    if (!parser.Feed(body.data() + at, std::min(piece, body.size() - at))) break;
  }
  return parser.Finish();
}

// Every way these tests read an answer: whole and in pieces of each given size, with the
// Result decoded by the scanner and by expat alone. `check` sees each result under a trace
// that names the way.
void ForEachParse(const std::string& body, std::initializer_list<size_t> pieces,
                  const std::function<void(const BrowseResult&)>& check) {
  for (ResultDecoding decoding : {ResultDecoding::kScanner, ResultDecoding::kExpatOnly}) {
    // One more than the length makes the first Feed take everything, and keeps the size above zero
    // even for an empty body.
    std::vector<size_t> sizes = {body.size() + 1};
    sizes.insert(sizes.end(), pieces);
    for (size_t piece : sizes) {
      SCOPED_TRACE(std::string(decoding == ResultDecoding::kScanner ? "scanner" : "expat only") +
                   ", pieces of " + std::to_string(piece));
      // The result lives only for this call, so a check must not keep references into it. A failed
      // ASSERT inside a check returns from that check alone, and the other sizes and routes are
      // still run.
      check(*ParseInPieces(body, piece, decoding));
    }
  }
}

// The whole answer's result, field by field, and the same for every piece size from 1 to 64
// and on both decoding routes.
void ExpectSameHoweverCut(const std::string& body) {
  // The scanner's reading of the uncut answer is the yardstick for both routes. This shows only
  // that the readings agree, so callers have to check the expected error themselves.
  const std::unique_ptr<BrowseResult> whole =
      ParseBrowseAnswer(body, ResultDecoding::kScanner, OnDamage::kFail);
  for (ResultDecoding decoding : {ResultDecoding::kScanner, ResultDecoding::kExpatOnly}) {
    for (size_t piece = 1; piece <= 64; ++piece) {
      SCOPED_TRACE(std::string(decoding == ResultDecoding::kScanner ? "scanner" : "expat only") +
                   ", pieces of " + std::to_string(piece));
      const std::unique_ptr<BrowseResult> cut = ParseInPieces(body, piece, decoding);
      // With different errors the remaining fields say little, so the helper returns here; the
      // calling test goes on with its next case.
      ASSERT_EQ(cut->error, whole->error);
      EXPECT_EQ(cut->objects, whole->objects);
      EXPECT_EQ(cut->parsedCount, whole->parsedCount);
      EXPECT_EQ(cut->NumberReturned, whole->NumberReturned);
      EXPECT_EQ(cut->TotalMatches, whole->TotalMatches);
      EXPECT_EQ(cut->UpdateID, whole->UpdateID);
    }
  }
}

TEST(BrowseSoap, BuildsTheRequestWithTheSixArgumentsInOrder) {
  BrowseArguments arguments;
  // The object id holds all five characters that XML escapes, next to a '$' that must pass
  // unchanged. The fields left alone show the defaults: direct children, filter "*", both numbers
  // 0 and an empty sort order, whose element is still written.
  arguments.ObjectID = "64$1 <&>\"'";
  EXPECT_EQ(BuildBrowseRequestBody(arguments),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
            "<u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
            "<ObjectID>64$1 &lt;&amp;&gt;&quot;&apos;</ObjectID>"
            "<BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter>"
            "<StartingIndex>0</StartingIndex><RequestedCount>0</RequestedCount>"
            "<SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>\r\n");
  // Zero selects BrowseMetadata, while the default used above selects BrowseDirectChildren.
  arguments.BrowseFlag = 0;
  // The largest unsigned 32-bit value: written through a signed type it would come out as -1.
  arguments.StartingIndex = 4294967295u;
  arguments.SortCriteria = "+dc:title";
  const std::string body = BuildBrowseRequestBody(arguments);
  EXPECT_NE(body.find("<BrowseFlag>BrowseMetadata</BrowseFlag>"), std::string::npos);
  EXPECT_NE(body.find("<StartingIndex>4294967295</StartingIndex>"), std::string::npos);
  EXPECT_NE(body.find("<SortCriteria>+dc:title</SortCriteria>"), std::string::npos);
}

TEST(BrowseSoap, ReadsAnswersWithEscapedOrCdataResults) {
  // The cases vary only the wrapping, so one set of expectations serves them all. Prefixes are
  // free, the arguments may be in the service namespace or in none, and version 2 of the service
  // is accepted. The last case never declares its prefixes, which a parser that insists on
  // namespaces would refuse.
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"escaped", Answer(EscapeXml(kDidl))},
      {"CDATA", Answer(std::string("<![CDATA[") + kDidl + "]]>")},
      {"escaped with a declaration and white space",
       Answer("\n  " + EscapeXml(std::string("<?xml version=\"1.0\"?>\n") + kDidl) + "\n")},
      {"other prefixes, arguments in the service namespace",
       "<E:Envelope xmlns:E=\"http://schemas.xmlsoap.org/soap/envelope/\"><E:Body>"
       "<m:BrowseResponse xmlns:m=\"urn:schemas-upnp-org:service:ContentDirectory:2\">"
       "<m:Result>" +
           EscapeXml(kDidl) +
           "</m:Result><m:NumberReturned>2</m:NumberReturned>"
           "<m:TotalMatches>7</m:TotalMatches><m:UpdateID>31</m:UpdateID></m:BrowseResponse>"
           "</E:Body></E:Envelope>"},
      {"prefixes never declared",
       "<s:Envelope><s:Body><u:BrowseResponse><Result>" + EscapeXml(kDidl) +
           "</Result><NumberReturned>2</NumberReturned><TotalMatches>7</TotalMatches>"
           "<UpdateID>31</UpdateID></u:BrowseResponse></s:Body></s:Envelope>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no piece sizes given, each case is parsed only whole, once by each route.
    ForEachParse(c.body, {}, [](const BrowseResult& result) {
      ASSERT_EQ(result.error, kBrowseOk);
      EXPECT_EQ(result.NumberReturned, 2u);
      EXPECT_EQ(result.TotalMatches, 7u);
      EXPECT_EQ(result.UpdateID, 31u);
      ASSERT_EQ(result.parsedCount, 2u);
      // The size has to be asserted before the elements are indexed, or a failed parse would read
      // past the end of the vector.
      ASSERT_EQ(result.objects.size(), 2u);
      EXPECT_TRUE(result.objects[0].isContainer);
      EXPECT_EQ(result.objects[0].title, "Music");
      EXPECT_EQ(result.objects[1].title, "Caf\xC3\xA9 & Bar");
      ASSERT_EQ(result.objects[1].resources.size(), 1u);
      EXPECT_EQ(result.objects[1].resources[0].size, 4000000000);
    });
  }
}

TEST(BrowseSoap, ReportsFaultsAndBadAnswers) {
  // An empty Result is a valid answer without objects, but a missing one is malformed; the 17
  // characters cut out there are "<Result></Result>". White space around a fault code is dropped.
  // In the overlong code "&#55;" is the digit 7, so a reader that forgot the 70 nines and kept
  // only the end would wrongly report 701.
  const struct {
    const char* name;
    std::string body;
    int32_t error;
  } cases[] = {
      {"empty Result: no objects", Answer("", ""), kBrowseOk},
      {"white space Result: no objects", Answer(" \n "), kBrowseOk},
      {"fault with a UPnP error code",
       Fault("<detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
             "<errorCode> 701 </errorCode><errorDescription>No such object</errorDescription>"
             "</UPnPError></detail>"),
       701},
      {"fault without detail", Fault(""), kBrowseFaultWithoutCode},
      {"fault with a code longer than any number",
       Fault("<detail><UPnPError><errorCode>" + std::string(70, '9') +
             "&#55;01</errorCode></UPnPError></detail>"),
       kBrowseFaultWithoutCode},
      {"fault with an unreadable code",
       Fault("<detail><UPnPError><errorCode>x</errorCode></UPnPError></detail>"),
       kBrowseFaultWithoutCode},
      {"no Result", Answer("", "").replace(Answer("", "").find("<Result></Result>"), 17, ""),
       kBrowseMalformedAnswer},
      {"Result that is not DIDL-Lite", Answer(EscapeXml("<root/>")), kBrowseMalformedAnswer},
      {"Result that is not XML", Answer("text"), kBrowseMalformedAnswer},
      {"Result with a DOCTYPE",
       Answer(EscapeXml("<!DOCTYPE DIDL-Lite [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
                        std::string(kDidl))),
       kBrowseDoctypeRefused},
      {"answer with a DOCTYPE", "<!DOCTYPE x>" + Answer(EscapeXml(kDidl)), kBrowseDoctypeRefused},
      {"another action's response",
       Envelope("<u:SearchResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
                "<Result></Result></u:SearchResponse>"),
       kBrowseMalformedAnswer},
      {"response of another service",
       Envelope("<u:BrowseResponse xmlns:u=\"urn:x\"><Result></Result></u:BrowseResponse>"),
       kBrowseMalformedAnswer},
      {"not SOAP", "<html><body>Not found</body></html>", kBrowseMalformedAnswer},
      {"cut short", Answer(EscapeXml(kDidl)).substr(0, 300), kBrowseMalformedAnswer},
      {"empty", "", kBrowseMalformedAnswer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Size 1 splits each tag, reference and number, so the error must not depend on seeing any of
    // them in one piece.
    ForEachParse(c.body, {1}, [&](const BrowseResult& result) {
      EXPECT_EQ(result.error, c.error);
      // This holds for the two accepted cases as well, since their Result has no objects; for the
      // refused ones it shows that nothing half read is handed out.
      EXPECT_TRUE(result.objects.empty());
      EXPECT_EQ(result.parsedCount, 0u);
    });
  }
}

TEST(BrowseSoap, ParsesTheSameInPiecesOfAnySize) {
  const std::string body = Answer(EscapeXml(kDidl));
  // The size 7 does not line up with the markup, so its cuts fall at shifting places inside tags
  // and references.
  ForEachParse(body, {1, 7, 4096}, [](const BrowseResult& result) {
    ASSERT_EQ(result.error, kBrowseOk);
    ASSERT_EQ(result.objects.size(), 2u);
    EXPECT_EQ(result.objects[1].title, "Caf\xC3\xA9 & Bar");
  });
}

// UTF-8 answers have their Result decoded by the stack itself, others by expat alone: both
// must read every Result alike, whole or cut anywhere.
TEST(BrowseSoap, DecodesResultsAlikeInEveryEncoding) {
  // The title has "]]" without a '>' after it. That is legal both in text and in CDATA, and a
  // scanner looking for the end of a CDATA section must give the brackets back as text.
  const std::string didl = EscapeXml(
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"1\"><dc:title>a]]b &amp; c"
      "</dc:title></item></DIDL-Lite>");
  // The comment and processing instruction are inserted here. The position must not lie within a
  // reference such as "&quot;", because splitting one would make the case malformed; check this
  // when the document above is changed.
  const size_t half = didl.size() / 2;
  std::string references = didl;
  // Each replacement removes the first "&lt;" still there, so the next search finds the following
  // one. The decimal and both hexadecimal forms thus stand for markup characters of the DIDL-Lite,
  // and the document can be read only if they are decoded first.
  references.replace(references.find("&lt;"), 4, "&#60;");
  references.replace(references.find("&lt;"), 4, "&#x3c;");
  references.replace(references.find("&quot;"), 6, "&#x22;");
  // This must remain the same document as the escaped one, since both are expected to give the
  // same title. One case puts its first 40 characters in CDATA and escapes the rest, so the two
  // parts have to be joined before the DIDL-Lite is parsed.
  const std::string raw =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"1\"><dc:title>a]]b &amp; c"
      "</dc:title></item></DIDL-Lite>";
  // The refused references are just outside what XML allows: NUL, a surrogate, and 1114112, which
  // is one more than the highest code point U+10FFFF (1114111). The last two stand after a
  // complete document, so reaching its end does not excuse what follows in the Result.
  const struct {
    const char* name;
    std::string result;
    int32_t error;
  } cases[] = {
      {"escaped", didl, kBrowseOk},
      {"character references", references, kBrowseOk},
      {"a comment and a processing instruction inside",
       didl.substr(0, half) + "<!-- a - b --><?pi x?>" + didl.substr(half), kBrowseOk},
      {"CDATA then escaped text",
       "<![CDATA[" + raw.substr(0, 40) + "]]>" + EscapeXml(raw.substr(40)), kBrowseOk},
      {"CDATA with brackets", "<![CDATA[" + raw + "]]>", kBrowseOk},
      {"an entity XML does not define", "&nbsp;" + didl, kBrowseMalformedAnswer},
      {"a reference to NUL", "&#0;" + didl, kBrowseMalformedAnswer},
      {"a reference to a surrogate", didl + "&#xD800;", kBrowseMalformedAnswer},
      {"a reference beyond Unicode", didl + "&#1114112;", kBrowseMalformedAnswer},
      {"a bare ampersand", "& " + didl, kBrowseMalformedAnswer},
      {"an element inside Result", "<b/>" + didl, kBrowseMalformedAnswer},
      {"a DOCTYPE inside Result", "<!DOCTYPE x>" + didl, kBrowseMalformedAnswer},
  };
  for (const auto& c : cases) {
    const std::string utf8 = Answer(c.result);
    std::string latin1 = utf8;
    // Every byte of these answers is ASCII, so changing the declared name alone gives a valid
    // ISO-8859-1 answer with the same content.
    latin1.replace(latin1.find("utf-8"), 5, "ISO-8859-1");
    // The cast gives both entries the type const std::string*; without it the element type of the
    // list could not be deduced, as latin1 is not const.
    for (const std::string* body : {&utf8, static_cast<const std::string*>(&latin1)}) {
      SCOPED_TRACE(std::string(c.name) + (body == &utf8 ? ", UTF-8" : ", ISO-8859-1"));
      ForEachParse(*body, {1, 5}, [&](const BrowseResult& result) {
        ASSERT_EQ(result.error, c.error);
        // Refused answers have no object to look at, so the lambda ends before the title is
        // checked.
        if (c.error != kBrowseOk) return;
        ASSERT_EQ(result.objects.size(), 1u);
        EXPECT_EQ(result.objects[0].title, "a]]b & c");
      });
    }
  }
}

TEST(BrowseSoap, ReadsAnswersInOtherEncodings) {
  const std::string didl = EscapeXml(
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"1\"><dc:title>Caf\xC3\xA9"
      "</dc:title></item></DIDL-Lite>");
  std::string latin1 = Answer(didl);
  latin1.replace(latin1.find("utf-8"), 5, "ISO-8859-1");
  // The five bytes of the UTF-8 word become four, as the accented letter is the single byte E9 in
  // ISO-8859-1. The declaration has to be changed along with it, or the byte would be ill-formed
  // UTF-8.
  latin1.replace(latin1.find("Caf\xC3\xA9"), 5, "Caf\xE9");
  // UTF-16LE with its byte order mark; the answer has no character beyond U+07FF.
  std::string utf16 = "\xFF\xFE";
  std::string utf8 = Answer(didl);
  utf8.replace(utf8.find("utf-8"), 5, "UTF-16");
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Going through unsigned char keeps bytes above 0x7F from turning into huge values by sign
    // extension.
    unsigned code = static_cast<unsigned char>(utf8[i]);
    // A lead byte of C0 or more takes the next byte with it: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    // The increment inside the expression skips that second byte, so the loop does not write it
    // again.
    if (code >= 0xC0) code = ((code & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
    // The low byte goes first, as the mark FF FE announces: 0xE9 is written as E9 00.
    utf16 += static_cast<char>(code & 0xFF);
    utf16 += static_cast<char>(code >> 8);
  }
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + Answer(didl)},
      {"ISO-8859-1", latin1},
      {"UTF-16", utf16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sizes 1 and 3 cut through the byte order mark and between the two bytes of a UTF-16 unit, so
    // the parser has to carry incomplete characters over to the next piece.
    ForEachParse(c.body, {1, 3}, [](const BrowseResult& result) {
      ASSERT_EQ(result.error, kBrowseOk);
      ASSERT_EQ(result.objects.size(), 1u);
      EXPECT_EQ(result.objects[0].title, "Caf\xC3\xA9");
    });
  }
}

TEST(BrowseSoap, ReadsResultsLongerThanTheDecodingPiece) {
  // One run of 200000 characters comes first, then many short elements, so both long text and
  // markup have to cross the limits of internal buffers.
  std::string didl =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"first\"><dc:description>" +
      std::string(200000, 'x') + "</dc:description></item>";
  // The ids run from 0 to 1999, which with "first" makes 2001 objects. Checking the first, the
  // last and the number shows that neither end was lost.
  for (int i = 0; i < 2000; ++i) didl += "<item id=\"" + std::to_string(i) + "\"/>";
  didl += "</DIDL-Lite>";
  for (const std::string& result : {EscapeXml(didl), "<![CDATA[" + didl + "]]>"}) {
    ForEachParse(Answer(result), {1000}, [](const BrowseResult& parsed) {
      ASSERT_EQ(parsed.error, kBrowseOk);
      ASSERT_EQ(parsed.objects.size(), 2001u);
      EXPECT_EQ(parsed.objects.front().id, "first");
      EXPECT_EQ(parsed.objects.back().id, "1999");
    });
  }
}

TEST(BrowseSoap, FindsTheResultOnlyWhereTheEnvelopeHasIt) {
  // The object has an id but no title, so the check below goes by the id.
  const std::string didl = EscapeXml(
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"1\"/>"
      "</DIDL-Lite>");
  // Four decoys hold a Result where it does not count: in a comment, in another namespace outside
  // the response, inside another argument, and as a second Result after the real one. One has a
  // '>' inside an attribute value, which must not end the tag. Three contain "&lt;junk", which
  // would fail as DIDL-Lite if it were read. The real one carries an attribute and must still be
  // recognised, and the count after the last decoy must still be found.
  const std::string body = Envelope(
      "<!-- <Result>x</Result> --><x:Result xmlns:x=\"urn:x\" a=\"> Result/>\">&lt;junk"
      "</x:Result><u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
      "<Other><Result>&lt;junk</Result></Other>"
      "<Result xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"string\">" +
      didl +
      "</Result><Result>&lt;junk</Result><NumberReturned>1</NumberReturned>"
      "</u:BrowseResponse>");
  ForEachParse(body, {1, 3}, [](const BrowseResult& result) {
    ASSERT_EQ(result.error, kBrowseOk);
    ASSERT_EQ(result.objects.size(), 1u);
    EXPECT_EQ(result.objects[0].id, "1");
    EXPECT_EQ(result.NumberReturned, 1u);
  });
}

// However a server cuts its answer, the outcome is the whole answer's: each of these, cut into
// pieces of every size from 1 to 64, on both decoding routes.
TEST(BrowseSoap, TheOutcomeDoesNotDependOnHowTheAnswerIsCut) {
  // In the line end case "\r\n" and a lone "\r" each become one line feed, while "&#10;" adds its
  // own even straight after a "\r"; cuts of size 1 separate the CR from its LF. Plain text after
  // the DIDL-Lite is tolerated, as the reference to 'A' (0x41) shows, but anything that is not
  // well-formed in the answer is refused there too. The US-ASCII case swaps the declaration by
  // cutting past "?>", and kDidl supplies the bytes above 0x7F.
  const struct {
    const char* name;
    std::string body;
    int32_t error;
  } cases[] = {
      // Found by fuzzing: a CDATA Result with an ill-formed byte after the DIDL-Lite document
      // was accepted whole and refused in small pieces.
      {"CDATA Result with an ill-formed byte after the document",
       "<s:Envelope><s:Body><u:BrowseResponse><Result><![CDATA[<DIDL-Lite></DIDL-Lite>\xF2]]>"
       "</Result></u:BrowseResponse></s:Body></s:Envelope>",
       kBrowseMalformedAnswer},
      {"escaped", Answer(EscapeXml(kDidl)), kBrowseOk},
      {"CDATA", Answer(std::string("<![CDATA[") + kDidl + "]]>"), kBrowseOk},
      {"fault",
       Fault("<detail><UPnPError><errorCode>701</errorCode></UPnPError></detail>"), 701},
      {"escaped with CR LF and CR line ends",
       Answer(EscapeXml(kDidl).replace(EscapeXml(kDidl).find("Music"), 5,
                                       "Mu\r\nsi\r&#10;c\r")),
       kBrowseOk},
      {"a comment and a processing instruction inside the Result",
       Answer("<!-- c --><?pi x?>" + EscapeXml(kDidl) + "<!-- end -->"), kBrowseOk},
      {"\"]]>\" in escaped Result text", Answer(EscapeXml(kDidl) + "]]>"),
       kBrowseMalformedAnswer},
      {"\"--\" inside a comment inside the Result", Answer("<!-- a -- b -->" + EscapeXml(kDidl)),
       kBrowseMalformedAnswer},
      {"a control character after the document", Answer(EscapeXml(kDidl) + "\x01"),
       kBrowseMalformedAnswer},
      {"U+FFFF after the document", Answer(EscapeXml(kDidl) + "\xEF\xBF\xBF"),
       kBrowseMalformedAnswer},
      {"a character reference with many leading zeros",
       Answer(EscapeXml(kDidl) + "&#x00000000000000041;"), kBrowseOk},
      {"US-ASCII answer with a byte above 0x7F",
       "<?xml version=\"1.0\" encoding=\"us-ascii\"?>" +
           Answer(EscapeXml(kDidl)).substr(Answer("").find("?>") + 2),
       kBrowseMalformedAnswer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected error is fixed here for each route, because the comparison that follows would
    // also pass if all readings were wrong in the same way.
    EXPECT_EQ(ParseBrowseAnswer(c.body, ResultDecoding::kScanner, OnDamage::kFail)->error, c.error);
    EXPECT_EQ(ParseBrowseAnswer(c.body, ResultDecoding::kExpatOnly, OnDamage::kFail)->error,
              c.error);
    ExpectSameHoweverCut(c.body);
  }
}

TEST(BrowseSoap, StopsAtTheAnswerSizeLimitAndTellsAFaultEarly) {
  BrowseAnswerParser large;
  // The text stops just before the closing tag, so the parser is still inside the Result when the
  // padding arrives, and white space is acceptable content there.
  const std::string head = Answer("").substr(0, Answer("").find("</Result>"));
  ASSERT_TRUE(large.Feed(head.data(), head.size()));
  // Together with the head this makes exactly kMaxSoapAnswerSize + 1 bytes, so the limit applies
  // to the sum of the pieces and not to each one.
  const std::string rest(kMaxSoapAnswerSize - head.size() + 1, ' ');
  EXPECT_FALSE(large.Feed(rest.data(), rest.size()));
  // The answer was also never closed, yet the size is what has to be reported, not a malformed
  // answer.
  EXPECT_EQ(large.Finish()->error, kBrowseAnswerTooLarge);

  BrowseAnswerParser fault;
  const std::string body = Fault("");
  // The input ends right after the start tag of the fault, before any code. IsFault has to answer
  // from that, without waiting for Finish.
  fault.Feed(body.data(), body.find("<faultcode>"));
  EXPECT_TRUE(fault.IsFault());
}

}  // namespace
}  // namespace lumenhall
