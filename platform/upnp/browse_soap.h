// The Browse action on the wire: the SOAP request and its headers, and the parse of the
// answer (a Browse response or a SOAP fault).
#ifndef LUMENHALL_PLATFORM_UPNP_BROWSE_SOAP_H_
#define LUMENHALL_PLATFORM_UPNP_BROWSE_SOAP_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/upnp/content_directory.h"
#include "platform/upnp/didl_lite.h"
#include "platform/upnp/xml_parser.h"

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

// Incremental parser of a Browse answer: feed the HTTP body as it arrives (whatever the HTTP
// status: a fault comes with status 500). The escaped or CDATA Result is decoded and parsed as
// DIDL-Lite on the way, so neither the body nor the Result has to be held whole.
//
// For speed, the bytes of a UTF-8 answer are scanned on their way to expat, and the content of
// the Result element is decoded here rather than by expat (which reports every entity reference
// as a text piece of its own, and that cost most of the parse): expat then sees an empty Result.
// Which Result counts is still decided by the namespace-aware handler. Elements inside Result
// make the answer malformed on either path. Answers in other encodings go through
// expat alone.
//
// Not thread-safe.
class BrowseAnswerParser final : private XmlHandler {
 public:
  BrowseAnswerParser();
  ~BrowseAnswerParser();
  BrowseAnswerParser(const BrowseAnswerParser&) = delete;
  BrowseAnswerParser& operator=(const BrowseAnswerParser&) = delete;

  // False once the answer is known to fail (too large beyond kMaxSoapAnswerSize, malformed):
  // the caller may stop the transfer then. Finish still gives the error.
  bool Feed(const char* data, size_t size);
  // Ends the answer. Returns the result, its error set: kBrowseOk, the fault's UPnP error
  // code, kBrowseFaultWithoutCode, kBrowseAnswerTooLarge or kBrowseMalformedAnswer. The objects
  // are kept only with kBrowseOk. Call once.
  std::unique_ptr<BrowseResult> Finish();
  // True when the answer so far is a SOAP fault (useful with a non-200 HTTP status).
  bool IsFault() const { return inFault_ || faultSeen_; }

 private:
  void StartElement(const XmlName& name, const XmlAttributes& attributes) override;
  void EndElement(const XmlName& name) override;
  void Text(std::string_view text) override;
  void FlushResult(bool final);
  // Adds decoded Result text, handing full pieces to the DIDL-Lite parser; false on failure.
  bool AppendDecoded(std::string_view text);
  enum class Scan {
    kUndecided,  // the encoding is not known yet; the first bytes wait in head_
    kOff,        // everything goes to expat unscanned
    kText,
    kLt,
    kBang,
    kComment,
    kCData,
    kPi,
    kEndTag,
    kStartTag,
    kResultText,  // the states below are inside the Result content, decoded here
    kResultEntity,
    kResultLt,
    kResultBang,
    kResultComment,
    kResultCData,
    kResultPi,
  };
  bool ScanBytes(const char* data, size_t size);
  bool Forward(const char* data, size_t size);
  bool Malformed();

  enum class Arg { kNone, kResult, kNumberReturned, kTotalMatches, kUpdateID, kErrorCode };

  std::unique_ptr<BrowseResult> result_;
  XmlParser parser_;
  std::unique_ptr<DidlLiteParser> didl_;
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
  std::string buffer_;  // fixed size; its first used_ bytes are decoded Result text waiting to
  size_t used_ = 0;     // be fed to the DIDL-Lite parser
  int32_t faultCode_ = 0;
  bool faultCodeSeen_ = false;
  Scan scan_ = Scan::kUndecided;
  std::string head_;    // the first bytes, until the encoding is known
  std::string markup_;  // a start tag's name, the text after "<!", or an entity's name
  int run_ = 0;         // '-', ']' or '?' just seen, to find the end of markup
  char quote_ = 0;      // the quote of the attribute value being scanned, or 0
  char last_ = 0;       // the last character of a start tag outside white space
  bool nameDone_ = false;
};

// Parses a whole answer body; see BrowseAnswerParser::Finish.
std::unique_ptr<BrowseResult> ParseBrowseAnswer(std::string_view body);

}  // namespace lumenhall

#endif  // LUMENHALL_PLATFORM_UPNP_BROWSE_SOAP_H_
