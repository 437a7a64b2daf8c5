/*
 * Pins down a scanner that stands between the bytes of an answer and the XML parser: what lies
 * outside the Result is passed on unchanged, while the content of the Result is decoded and
 * delivered apart. ScanInPieces feeds an answer to Scan in slices, and a LogSink writes forwarded
 * bytes, decoded text and repair notes into one log, so their relative order is tested too.
 * ExpectEveryCut repeats this for each slice length, so a reference, tag or character split
 * between two calls must give the same outcome. Refusing and repairing scanners go through the
 * same path; the last test bounds the decoded pieces.
 */
#include "upnp/content_directory/didl_result_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace lumenhall {
namespace {

// Writes what reaches it into one log: forwarded bytes as they are, each decoded piece in
// brackets. Every start tag named Result opens the Result unless `refuseResult`.
class LogSink : public DidlResultScanner::Sink {
 public:
  explicit LogSink(bool refuseResult = false) : refuseResult_(refuseResult) {}
  bool Forward(const char* data, size_t size) override {
    log.append(data, size);
    return true;
  }
  // Answering false leaves the content undecoded: it then arrives through Forward with its
  // references intact.
  bool OpensResult() override { return !refuseResult_; }
  bool Decoded(std::string_view text) override {
    log += '[';
    log.append(text.data(), text.size());
    log += ']';
    decodedBytes += text.size();
    return true;
  }
  // The braces show where a note falls among the decoded pieces: text decoded before the damage
  // has to be delivered before the note.
  void Repaired(const char* what) override {
    log += '{';
    log += what;
    log += '}';
  }
  std::string log;
  // Counts decoded text without the log's brackets, so it can be compared with the length of the
  // source.
  size_t decodedBytes = 0;

 private:
  bool refuseResult_;
};

struct Scanned {
  std::string log;
  bool ok;
  bool malformed;
};

// `piece` must not be 0, or the loop would never advance.
Scanned ScanInPieces(const std::string& answer, size_t piece, bool refuseResult = false,
                     bool repair = false) {
  LogSink sink(refuseResult);
  DidlResultScanner scanner(&sink, repair);
  bool ok = true;
  for (size_t at = 0; at < answer.size() && ok; at += piece) {
    // The last slice is shorter when the sizes do not divide: 10 bytes in pieces of 4 go in as 4,
    // 4 and 2. The first refusal ends the loop, so a scanner that has failed is not fed again.
    ok = scanner.Scan(answer.data() + at, std::min(piece, answer.size() - at));
  }
  return Scanned{sink.log, ok, scanner.Malformed()};
}

// The same log and verdict for the whole answer and for every piece size.
void ExpectEveryCut(const std::string& answer, const std::string& log, bool malformed,
                    bool refuseResult = false, bool repair = false) {
  for (size_t piece = 1; piece <= answer.size(); ++piece) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    const Scanned scanned = ScanInPieces(answer, piece, refuseResult, repair);
    EXPECT_EQ(scanned.malformed, malformed);
    EXPECT_EQ(scanned.ok, !malformed);
    // A refused answer is judged by its verdict alone, which is why callers expecting one pass an
    // empty log.
    if (!malformed) {
      EXPECT_EQ(scanned.log, log);
    }
  }
}

TEST(DidlResultScanner, HandsOnAllButTheResultContentWhichItDecodes) {
  // One bracket pair even at one byte per call means decoded text is collected across calls.
  // Comments and processing instructions are forwarded at once and so overtake it: "a<!-- x -->b"
  // logs the comment before the text. In the line-end case a CR followed by CDATA is an LF of its
  // own and the CRLF inside gives another, but &#13; stays a CR, because references are not
  // normalised.
  const struct {
    const char* name;
    std::string answer;
    std::string log;
  } cases[] = {
      {"escaped", "<a x='>'><u:Result>&lt;b c=&quot;1&quot;/&gt; &amp;&apos;&#233;&#xE9;</u:Result></a>",
       "<a x='>'><u:Result>[<b c=\"1\"/> &'\xC3\xA9\xC3\xA9]</u:Result></a>"},
      {"CDATA with brackets", "<Result><![CDATA[<b>]]]]></Result>", "<Result>[<b>]]]</Result>"},
      {"CDATA beside text", "<Result>a<![CDATA[&b]]>c</Result>", "<Result>[a&bc]</Result>"},
      {"line ends become LF", "<Result>a\r\nb\rc\r<![CDATA[\r\n]]>&#13;</Result>",
       "<Result>[a\nb\nc\n\n\r]</Result>"},
      {"comments and processing instructions go to the parser",
       "<Result>a<!-- x -->b<?p y?>c</Result>", "<Result><!-- x --><?p y?>[abc]</Result>"},
      {"references with leading zeros", "<Result>&#00065;&#x000000000042;</Result>",
       "<Result>[AB]</Result>"},
      {"multi-byte characters", "<Result>\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF0\x9F\x8E\xB5</Result>",
       "<Result>[\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xF0\x9F\x8E\xB5]</Result>"},
      {"an empty element named Result is no Result", "<Result/>&amp;<Result>&amp;</Result>",
       "<Result/>&amp;<Result>[&]</Result>"},
      {"a tag name that only ends in Result", "<NoResult>&amp;</NoResult>",
       "<NoResult>&amp;</NoResult>"},
      {"a declaration turns the scanning off", "<!DOCTYPE a><Result>&amp;</Result>",
       "<!DOCTYPE a><Result>&amp;</Result>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectEveryCut(c.answer, c.log, false);
  }
}

TEST(DidlResultScanner, LeavesAResultThatTheSinkRefusesToTheParser) {
  const std::string answer = "<Result>&lt;b/&gt;</Result>";
  // The expected log is the input itself: no brackets, and &lt; still escaped.
  ExpectEveryCut(answer, answer, false, /*refuseResult=*/true);
}

// What expat refuses in element text, the scanner refuses in the Result content.
TEST(DidlResultScanner, RefusesWhatXmlDoesNotAllowInText) {
  // Each content is damaged in one way. In the cut sequence, E2 announces three bytes and "z"
  // stands where the third belongs; in "]]]>" the first bracket is plain text and the rest is the
  // forbidden mark.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"an element", "<b/>"},
      {"a declaration", "<!DOCTYPE b>"},
      {"\"]]>\" outside CDATA", "a]]>"},
      {"\"]]>\" after more brackets", "]]]>"},
      {"a control character", "a\x01"},
      {"a control character in CDATA", "<![CDATA[\x1F]]>"},
      {"a stray continuation byte", "a\x80"},
      {"an overlong form", "\xC0\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80"},
      {"a cut sequence", "\xE2\x82z"},
      {"U+FFFE", "\xEF\xBF\xBE"},
      {"U+FFFF in CDATA", "<![CDATA[\xEF\xBF\xBF]]>"},
      {"an unknown entity", "&nbsp;"},
      {"a bare ampersand", "a & b"},
      {"a reference to NUL", "&#0;"},
      {"a reference beyond Unicode", "&#x110000;"},
      {"an upper-case X in a reference", "&#X41;"},
      {"a long name", "&abcdefghijklmnop;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectEveryCut("<Result>" + c.content + "</Result>", "", true);
  }
}

// A scanner that repairs mends the same content and says where, the same for every cut; an
// element or a declaration in the Result it still refuses.
TEST(DidlResultScanner, RepairsWhatXmlDoesNotAllowInTextWhenAsked) {
  const std::string byte = "{a byte that is no character taken as U+FFFD}";
  const std::string control = "{a control character dropped}";
  const std::string bare = "{a bare '&' taken as text}";
  const std::string brackets = "{\"]]>\" in text taken as text}";
  const std::string fffd = "\xEF\xBF\xBD";
  // A note precedes the replacement it speaks of. C0 AF is replaced byte by byte, giving two
  // notes, while E2 82 counts as one cut character and "z" survives. Control characters vanish
  // without a replacement, and &#0; is treated like them. The literal "a\x01" "b" is split because
  // b is a hex digit and would otherwise join the escape.
  const struct {
    const char* name;
    std::string content;
    std::string log;  // between <Result> and </Result>; empty: refused
  } cases[] = {
      {"\"]]>\" outside CDATA", "a]]>b", "[a]]>]" + brackets + "[b]"},
      {"a control character",
       "a\x01"
       "b",
       "[a]" + control + "[b]"},
      {"a control character in CDATA", "<![CDATA[x\x1F]]>y", "[x]" + control + "[y]"},
      {"a stray continuation byte", "a\x80", "[a]" + byte + "[" + fffd + "]"},
      {"a Latin-1 byte", "Caf\xE9!", "[Caf]" + byte + "[" + fffd + "!]"},
      {"an overlong form", "\xC0\xAF", byte + "[" + fffd + "]" + byte + "[" + fffd + "]"},
      {"a cut sequence", "\xE2\x82z", byte + "[" + fffd + "z]"},
      {"U+FFFE", "\xEF\xBF\xBEx", byte + "[" + fffd + "x]"},
      {"an unknown entity", "&nbsp;x", bare + "[&nbsp;x]"},
      {"a bare ampersand", "a & b", "[a ]" + bare + "[& b]"},
      {"an ampersand at the end", "a&", "[a]" + bare + "[&]"},
      {"a reference to NUL", "&#0;x", control + "[x]"},
      {"a reference beyond Unicode", "&#x110000;", bare + "[&#x110000;]"},
      {"a long name", "&abcdefghijklmnop;", bare + "[&abcdefghijklmnop;]"},
      {"an element", "<b/>", ""},
      {"a declaration", "<!DOCTYPE b>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty expected log doubles as the refusal flag, so the element and the declaration must
    // fail even with repair on.
    ExpectEveryCut("<Result>" + c.content + "</Result>",
                   c.log.empty() ? "" : "<Result>" + c.log + "</Result>", c.log.empty(), false,
                   true);
  }
}

TEST(DidlResultScanner, HandsOnLongContentInBoundedPiecesBeforeTheEndTag) {
  // With the decoded '&' the text is three full pieces and six characters more, so it needs at
  // least four pieces.
  const std::string content(3 * kDecodedResultPiece + 5, 'x');
  LogSink sink;
  DidlResultScanner scanner(&sink);
  const std::string answer = "<Result>" + content + "&amp;</Result>";
  ASSERT_TRUE(scanner.Scan(answer.data(), answer.size()));
  // The five bytes of &amp; decode to one, hence the 1.
  EXPECT_EQ(sink.decodedBytes, content.size() + 1);
  const std::string end = "x&]</Result>";
  EXPECT_EQ(sink.log.substr(sink.log.size() - end.size()), end);
  // No piece is longer than the limit: every bracketed piece is at most that long.
  size_t open = 0;
  // The text holds no brackets of its own, so each pair marks one piece: "[xx]" closes at 3 and
  // opens at 0, which gives 3 - 0 - 1 = 2 characters.
  while ((open = sink.log.find('[', open)) != std::string::npos) {
    const size_t close = sink.log.find(']', open);
    EXPECT_LE(close - open - 1, kDecodedResultPiece);
    open = close;
  }
}

}  // namespace
}  // namespace lumenhall
