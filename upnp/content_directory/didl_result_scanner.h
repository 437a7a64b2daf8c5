// The fast path of the Browse answer parser (browse_soap.h): a byte scanner that walks a UTF-8
// answer on its way to expat and decodes the content of the Result element itself.
//
// expat reports every entity reference of an escaped Result as a text piece of its own, and that
// cost most of the parse. The scanner therefore hands expat every byte of the answer except the
// Result's content (expat sees `<Result></Result>`, with any comment or processing instruction
// that the content holds, so that expat still judges them), and decodes that content into
// pieces of DIDL-Lite text: references replaced, CDATA sections unwrapped, line ends
// normalized. Which start tag opens the Result is still decided by the namespace-aware handler
// behind the sink.
//
// The outcome is expat's on the same bytes, however they are cut: the content is refused where
// expat would refuse it (ill-formed UTF-8, characters XML does not allow, "]]>" outside CDATA,
// an element, a declaration, an unknown or bad reference). A declaration outside the Result
// (a DOCTYPE, which expat then refuses) turns the scanning off for the rest of the answer.
//
// A scanner that repairs (for the recovering reading of damaged answers) refuses only an
// element or a declaration in the Result; the rest it mends and tells the sink where: a byte
// that is no character becomes U+FFFD (one for each ill-formed sequence), a control character
// or a character reference to one is dropped, a '&' that starts no reference is text, as is
// "]]>".
//
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace lumenhall {

// Decoded Result text goes to the sink in pieces of about this size.
constexpr size_t kDecodedResultPiece = 64 * 1024;

class DidlResultScanner {
 public:
  class Sink {
   public:
    // The next bytes for the XML parser, in answer order. False stops the scan.
    virtual bool Forward(const char* data, size_t size) = 0;
    // The bytes forwarded so far end with a start tag whose local name is Result: true when it
    // opens the answer's Result, whose content the scanner then decodes. The sink must have
    // parsed every forwarded byte before it answers.
    virtual bool OpensResult() = 0;
    // The next piece of decoded Result content; the whole content has been handed over before
    // the Result's end tag is forwarded. False stops the scan.
    virtual bool Decoded(std::string_view text) = 0;
    // A scanner that repairs: the decoded content handed over so far ends where it repaired
    // something (`what`, a static text); its replacement comes next.
    virtual void Repaired(const char* what) = 0;

   protected:
    ~Sink() = default;
  };

  // The sink must outlive the scanner. repair: mend the Result content as said above instead
  // of refusing it.
  explicit DidlResultScanner(Sink* sink, bool repair = false);
  DidlResultScanner(const DidlResultScanner&) = delete;
  DidlResultScanner& operator=(const DidlResultScanner&) = delete;

  // Scans the next bytes of the answer. False once the scan has failed: Malformed() tells
  // whether the Result content was refused; otherwise the sink stopped it.
  bool Scan(const char* data, size_t size);
  bool Malformed() const { return malformed_; }

 private:
  enum class State {
    kText,  // outside the Result content: everything is forwarded
    kLt,
    kBang,
    kComment,
    kCData,
    kPi,
    kEndTag,
    kStartTag,
    kOff,         // after a declaration: forwarded unscanned
    kResultText,  // the states from here on are inside the Result content
    kResultEntity,
    kResultLt,
    kResultBang,
    kResultComment,  // forwarded, for expat to judge
    kResultPi,       // forwarded, for expat to judge
    kResultCData,
    kResultSequence,  // a multi-byte sequence cut by the end of a piece
  };

  bool Fail();
  bool Flush();
  // Hands on what was decoded and tells the sink of a repair there; false when the sink
  // stopped the scan.
  bool RepairHere(const char* what);
  // A reference the Result may not use, the text of its name in name: dropped when it names a
  // character XML does not allow, else its '&' and name are text.
  bool RepairReference(std::string_view name, bool semicolon);
  bool Forwarding() const;
  // One byte of Result text that is not plain: a CR, a control character or the start of a
  // multi-byte sequence (checked and copied, or kept when the piece ends inside it).
  bool Special(const char** p, const char* end);
  bool AppendBrackets(size_t count);
  bool ScanResultText(const char** p, const char* end);
  bool ScanResultCData(const char** p, const char* end);

  Sink* sink_;
  const bool repair_;
  State state_ = State::kText;
  bool malformed_ = false;
  std::string buffer_;  // fixed size; its first used_ bytes are decoded text not yet handed on
  size_t used_ = 0;
  std::string markup_;  // a start tag's name, the text after "<!", or a reference's name
  int run_ = 0;         // '-', ']' or '?' just seen, to find the end of markup
  char quote_ = 0;      // the quote of the attribute value being scanned, or 0
  char last_ = 0;       // the last character of a start tag outside white space
  bool nameDone_ = false;
  size_t brackets_ = 0;   // ']' just before, in Result text: "]]>" there is refused
  bool skipLf_ = false;   // a CR ended the last piece: a LF that follows it is the same line end
  State resume_ = State::kResultText;  // where a cut sequence goes on
  char sequence_[kMaxUtf8Length] = {};
  size_t sequenceLength_ = 0;
};

}  // namespace lumenhall
