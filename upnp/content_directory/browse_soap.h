// The Browse action on the wire: the SOAP request and its headers, and the parse of the
// answer (a Browse response or a SOAP fault).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "upnp/content_directory/content_directory.h"
#include "upnp/content_directory/didl_lite.h"
#include "upnp/content_directory/didl_result_scanner.h"
#include "upnp/xml/xml_parser.h"

namespace lumenhall {

constexpr size_t kMaxSoapAnswerSize = 64 * 1024 * 1024;

// The stack's server text and the User-Agent built from it.
constexpr char kStackServerText[] = "WINDOWS, UPnP/1.0, Tavo ControlStack/1.0.1783";
constexpr char kBrowseUserAgent[] =
    "WINDOWS, UPnP/1.0, Tavo ControlStack/1.0.1783, UPnP/1.0, Tavo UPnP Stack/1.0";
// Header values (without the names "SOAPACTION:" and "Content-Type:").
constexpr char kBrowseSoapAction[] = "\"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\"";
constexpr char kSoapContentType[] = "text/xml; charset=\"utf-8\"";

// The SOAP envelope of a Browse with the six arguments in order, texts XML-escaped.
std::string BuildBrowseRequestBody(const BrowseArguments& arguments);

// Escapes &, <, >, " and ' for element text and attribute values.
std::string EscapeXml(std::string_view text);

// How the content of the Result element is decoded.
enum class ResultDecoding {
  kScanner,     // by the fast scanner of UTF-8 answers (didl_result_scanner.h); other
                // encodings go through expat alone; the DIDL-Lite by its fast path
  kExpatOnly,   // by expat, as any other text, and the DIDL-Lite too: the reference the fast
                // ways must agree with
  kRecovering,  // as kScanner, the DIDL-Lite by the recovering reader alone: what must give
                // the same records wherever the strict ways accept the answer
};

// Damaged answers whose recovering pass traced its summary line, one per answer:
// "browse: damaged answer salvaged: K objects kept, R repaired, D dropped".

// Incremental parser of a Browse answer: feed the HTTP body as it arrives (whatever the HTTP
// status: a fault comes with status 500). The escaped or CDATA Result is decoded and parsed as
// DIDL-Lite on the way, so neither the body nor the Result has to be held whole. Both ways of
// decoding give the same result for the same bytes, however they are cut into pieces; an
// element inside Result makes the answer malformed.
//
// Damaged answers (OnDamage::kRecover, the default): the strict parse stays the judge. Where
// it refuses the Result's text (a byte that is no UTF-8 character, a control character, a bare
// '&', in the escaped text of a UTF-8 answer or in the DIDL-Lite it holds), the Result is read
// on by the recovering reader from the last object the strict parse read whole (didl_lite.h),
// within the same bounds: every object that can be read is kept, a damaged one is repaired or
// dropped, each traced with its identifier, and the result counts them (repairedObjects,
// droppedObjects) with one summary line traced. A damaged answer with nothing left to keep is
// still a malformed one. The envelope itself is never mended: a fault in it, an element in
// the Result, or an answer in another encoding whose bytes expat refuses, stays malformed.
//
// Not thread-safe.
class BrowseAnswerParser final : private XmlHandler, private DidlResultScanner::Sink {
 public:
  explicit BrowseAnswerParser(ResultDecoding decoding = ResultDecoding::kScanner,
                              OnDamage onDamage = OnDamage::kRecover);
  ~BrowseAnswerParser();
  BrowseAnswerParser(const BrowseAnswerParser&) = delete;
  BrowseAnswerParser& operator=(const BrowseAnswerParser&) = delete;

  // False once the answer is known to fail (too large beyond kMaxSoapAnswerSize, malformed):
  // the caller may stop the transfer then. Finish still gives the error.
  bool Feed(const char* data, size_t size);
  // Ends the answer. Returns the result, its error set: kBrowseOk, the fault's UPnP error
  // code, kBrowseFaultWithoutCode, kBrowseAnswerTooLarge, kBrowseDoctypeRefused (the answer or
  // its Result has a DOCTYPE) or kBrowseMalformedAnswer. The objects
  // are kept only with kBrowseOk. Call once.
  std::unique_ptr<BrowseResult> Finish();
  // True when the answer so far is a SOAP fault (useful with a non-200 HTTP status).
  bool IsFault() const { return inFault_ || faultSeen_; }

 private:
  // XmlHandler
  void StartElement(const XmlName& name, const XmlAttributes& attributes) override;
  void EndElement(const XmlName& name) override;
  void Text(std::string_view text) override;
  // DidlResultScanner::Sink
  bool Forward(const char* data, size_t size) override;
  bool OpensResult() override;
  bool Decoded(std::string_view text) override;
  void Repaired(const char* what) override;

  // Sends the bytes of the answer on the route chosen for them.
  bool Pass(const char* data, size_t size);
  // Hands decoded Result text to the DIDL-Lite parser.
  void ParseResult(std::string_view decoded);
  DidlLiteParser& Didl();
  void EndResult();

  enum class Route {
    kUndecided,  // the encoding is not known yet; the first bytes wait in head_
    kScanner,
    kExpat,
  };
  enum class Arg { kNone, kResult, kNumberReturned, kTotalMatches, kUpdateID, kErrorCode };

  std::unique_ptr<BrowseResult> result_;
  XmlParser parser_;
  DidlResultScanner scanner_;
  std::unique_ptr<DidlLiteParser> didl_;
  Route route_;
  DidlReading didlReading_;
  OnDamage onDamage_;
  size_t received_ = 0;
  int32_t error_ = kBrowseOk;
  bool inBody_ = false;
  bool inResponse_ = false;  // inside the BrowseResponse element
  bool inFault_ = false;
  bool faultSeen_ = false;
  bool resultSeen_ = false;
  bool responseSeen_ = false;
  Arg arg_ = Arg::kNone;
  int argDepth_ = 0;
  std::string text_;  // a short argument's text
  bool textTooLong_ = false;
  std::string pending_;  // Result text from expat, handed on in pieces of kDecodedResultPiece
  int32_t faultCode_ = 0;
  bool faultCodeSeen_ = false;
  std::string head_;  // the first bytes, until the encoding is known
};

// Parses a whole answer body; see BrowseAnswerParser::Finish.
std::unique_ptr<BrowseResult> ParseBrowseAnswer(std::string_view body,
                                                ResultDecoding decoding = ResultDecoding::kScanner,
                                                OnDamage onDamage = OnDamage::kRecover);

}  // namespace lumenhall
