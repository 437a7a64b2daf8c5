#include "upnp/content_directory/browse_soap.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/trace.h"

namespace lumenhall {
namespace {

constexpr std::string_view kSoapNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kContentDirectoryPrefix =
    "urn:schemas-upnp-org:service:ContentDirectory:";

// Prefixes that servers use without declaring them.
constexpr XmlPrefixFallback kSoapFallbacks[] = {
    {"s", "http://schemas.xmlsoap.org/soap/envelope/"},
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/"},
    {"soap", "http://schemas.xmlsoap.org/soap/envelope/"},
    {"u", "urn:schemas-upnp-org:service:ContentDirectory:1"},
};

// Longest text kept for a numeric argument.
constexpr size_t kMaxNumberText = 64;

uint32_t ParseCount(std::string_view text) {
  uint64_t value = 0;
  return ParseDecimal(TrimSpace(text), UINT32_MAX, &value) ? static_cast<uint32_t>(value) : 0;
}

void AppendElement(std::string* body, const char* name, std::string_view value) {
  *body += '<';
  *body += name;
  *body += '>';
  *body += EscapeXml(value);
  *body += "</";
  *body += name;
  *body += '>';
}

enum class Encoding { kWait, kUtf8, kOther };

// An XML declaration longer than this sends the answer through expat alone.
constexpr size_t kMaxDeclaration = 512;
// EncodingOf decides on at most this many first bytes (a byte order mark and the declaration).
constexpr size_t kEncodingProbe = kMaxDeclaration + 8;

// Whether the answer is UTF-8, from its first bytes: no byte order mark of UTF-16 or 32, no NUL,
// and an XML declaration, if any, that names no other encoding. US-ASCII counts as another:
// expat refuses the bytes above 0x7F that the scanner would take as UTF-8.
Encoding EncodingOf(std::string_view head) {
  // The decision needs the first 4 bytes after a UTF-8 byte order mark, or the declaration.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (head.size() < kByteOrderMark.size() + 4) return Encoding::kWait;
  if (head.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    head.remove_prefix(kByteOrderMark.size());
  }
  for (size_t i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(head[i]);
    if (c == 0 || c == 0xFE || c == 0xFF) return Encoding::kOther;
  }
  // Only the start counts, however much has arrived, so that the decision does not depend on
  // how the answer was cut into pieces.
  head = head.substr(0, kMaxDeclaration);
  constexpr std::string_view kDeclaration = "<?xml";
  if (head.size() < kDeclaration.size()) {
    return kDeclaration.substr(0, head.size()) == head ? Encoding::kWait : Encoding::kUtf8;
  }
  if (head.substr(0, kDeclaration.size()) != kDeclaration) return Encoding::kUtf8;
  const size_t end = head.find("?>");
  if (end == std::string_view::npos) {
    return head.size() < kMaxDeclaration ? Encoding::kWait : Encoding::kOther;
  }
  const std::string_view declaration = head.substr(0, end);
  const size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return Encoding::kUtf8;
  const size_t open = declaration.find_first_of("\"'", at);
  if (open == std::string_view::npos) return Encoding::kOther;
  const size_t close = declaration.find(declaration[open], open + 1);
  if (close == std::string_view::npos) return Encoding::kOther;
  const std::string_view name = declaration.substr(open + 1, close - open - 1);
  return EqualsIgnoreCase(name, "utf-8") || EqualsIgnoreCase(name, "utf8") ? Encoding::kUtf8
                                                                             : Encoding::kOther;
}

// The Browse error of an answer, or of its Result, that the XML parser refused.
int32_t UnreadableAnswer(XmlStatus status) {
  return status == XmlStatus::kDoctype ? kBrowseDoctypeRefused : kBrowseMalformedAnswer;
}

}  // namespace

std::string EscapeXml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string BuildBrowseRequestBody(const BrowseArguments& arguments) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
      "<u:Browse xmlns:u=\"";
  body += kContentDirectoryServiceType;
  body += "\">";
  AppendElement(&body, "ObjectID", arguments.ObjectID);
  AppendElement(&body, "BrowseFlag",
                arguments.BrowseFlag != 0 ? "BrowseDirectChildren" : "BrowseMetadata");
  AppendElement(&body, "Filter", arguments.Filter);
  AppendElement(&body, "StartingIndex", std::to_string(arguments.StartingIndex));
  AppendElement(&body, "RequestedCount", std::to_string(arguments.RequestedCount));
  AppendElement(&body, "SortCriteria", arguments.SortCriteria);
  body += "</u:Browse></s:Body></s:Envelope>\r\n";
  return body;
}

BrowseAnswerParser::BrowseAnswerParser(ResultDecoding decoding, OnDamage onDamage)
    : result_(new BrowseResult),
      parser_(this, kSoapFallbacks, sizeof(kSoapFallbacks) / sizeof(kSoapFallbacks[0])),
      scanner_(this, onDamage == OnDamage::kRecover),
      route_(decoding == ResultDecoding::kExpatOnly ? Route::kExpat : Route::kUndecided),
      didlReading_(decoding == ResultDecoding::kScanner     ? DidlReading::kFastPath
                   : decoding == ResultDecoding::kExpatOnly ? DidlReading::kExpatOnly
                                                            : DidlReading::kRecovering),
      onDamage_(onDamage) {}

BrowseAnswerParser::~BrowseAnswerParser() = default;

bool BrowseAnswerParser::Feed(const char* data, size_t size) {
  if (error_ != kBrowseOk) return false;
  if (size > kMaxSoapAnswerSize - received_) {
    error_ = kBrowseAnswerTooLarge;
    return false;
  }
  received_ += size;
  if (route_ == Route::kUndecided) {
    // Only the first bytes are held until they tell the encoding; the rest of the piece goes on
    // as it came (an answer handed over whole is not copied for it).
    const size_t held = head_.size() < kEncodingProbe ? kEncodingProbe - head_.size() : 0;
    const size_t taken = std::min(size, held);
    head_.append(data, taken);
    Encoding encoding = EncodingOf(head_);
    if (encoding == Encoding::kWait && taken < size) {
      head_.append(data + taken, size - taken);  // never with the probe above: all of it then
      encoding = EncodingOf(head_);
      data += size;
      size = 0;
    } else {
      data += taken;
      size -= taken;
    }
    if (encoding == Encoding::kWait) return true;
    route_ = encoding == Encoding::kUtf8 ? Route::kScanner : Route::kExpat;
    const std::string head = std::move(head_);
    head_.clear();
    if (!Pass(head.data(), head.size())) return false;
    if (size == 0) return true;
  }
  return Pass(data, size);
}

bool BrowseAnswerParser::Pass(const char* data, size_t size) {
  if (route_ == Route::kExpat) return Forward(data, size);
  if (!scanner_.Scan(data, size) && scanner_.Malformed()) error_ = kBrowseMalformedAnswer;
  return error_ == kBrowseOk;
}

bool BrowseAnswerParser::Forward(const char* data, size_t size) {
  const XmlStatus status = size > 0 ? parser_.Feed(data, size) : XmlStatus::kOk;
  if (status != XmlStatus::kOk && error_ == kBrowseOk) error_ = UnreadableAnswer(status);
  return error_ == kBrowseOk;
}

bool BrowseAnswerParser::OpensResult() {
  // expat may have kept the end of the start tag for later; its handler decides.
  const XmlStatus status = parser_.ParsePending();
  if (status != XmlStatus::kOk && error_ == kBrowseOk) error_ = UnreadableAnswer(status);
  return error_ == kBrowseOk && arg_ == Arg::kResult;
}

bool BrowseAnswerParser::Decoded(std::string_view text) {
  ParseResult(text);
  return error_ == kBrowseOk;
}

void BrowseAnswerParser::Repaired(const char* what) {
  if (error_ == kBrowseOk) Didl().NoteDamage(what);
}

DidlLiteParser& BrowseAnswerParser::Didl() {
  if (didl_ == nullptr) didl_.reset(new DidlLiteParser(&result_->objects, didlReading_, onDamage_));
  return *didl_;
}

std::unique_ptr<BrowseResult> BrowseAnswerParser::Finish() {
  if (route_ == Route::kUndecided && error_ == kBrowseOk) {
    // Too short to tell: expat alone reads it.
    route_ = Route::kExpat;
    Forward(head_.data(), head_.size());
  }
  const XmlStatus status = error_ == kBrowseOk ? parser_.Finish() : XmlStatus::kOk;
  int32_t error = error_;
  if (error == kBrowseAnswerTooLarge) {
    // Nothing else counts: the answer was cut.
  } else if (faultSeen_ || inFault_) {
    error = faultCodeSeen_ && faultCode_ > 0 ? faultCode_ : kBrowseFaultWithoutCode;
  } else if (error == kBrowseOk && status != XmlStatus::kOk) {
    error = UnreadableAnswer(status);
  } else if (error == kBrowseOk && (!responseSeen_ || !resultSeen_)) {
    error = kBrowseMalformedAnswer;
  }
  std::unique_ptr<BrowseResult> result = std::move(result_);
  if (result == nullptr) result.reset(new BrowseResult);
  if (error == kBrowseOk && didl_ != nullptr && didl_->Damaged()) {
    // A damaged answer with nothing left to keep is no answer.
    if (result->objects.empty()) {
      error = kBrowseMalformedAnswer;
    } else {
      result->repairedObjects = didl_->RepairedObjects();
      result->droppedObjects = didl_->DroppedObjects();
      Trace("browse", "damaged answer salvaged: %u objects kept, %u repaired, %u dropped",
            static_cast<unsigned>(result->objects.size()), result->repairedObjects,
            result->droppedObjects);
    }
  }
  result->error = error;
  if (error != kBrowseOk) {
    result->objects.clear();
    result->repairedObjects = 0;
    result->droppedObjects = 0;
  }
  result->parsedCount = static_cast<uint32_t>(result->objects.size());
  return result;
}

void BrowseAnswerParser::StartElement(const XmlName& name, const XmlAttributes&) {
  const int depth = parser_.depth();
  if (depth == 1) {
    if (!(name.uri == kSoapNamespace && name.local == "Envelope"))
      parser_.Stop(XmlStatus::kInvalid);
    return;
  }
  if (arg_ == Arg::kResult) {
    // Result is text; an element in it is no DIDL-Lite.
    error_ = kBrowseMalformedAnswer;
    parser_.Stop(XmlStatus::kInvalid);
    return;
  }
  if (arg_ != Arg::kNone) return;  // markup inside a number: its text still counts
  if (depth == 2) {
    inBody_ = name.uri == kSoapNamespace && name.local == "Body";
    return;
  }
  if (!inBody_) return;
  if (depth == 3) {
    if (name.local == "BrowseResponse" &&
        name.uri.substr(0, kContentDirectoryPrefix.size()) == kContentDirectoryPrefix) {
      responseSeen_ = true;
      inResponse_ = true;
    } else if (name.uri == kSoapNamespace && name.local == "Fault") {
      inFault_ = true;
    }
    return;
  }
  // Arguments are matched by name alone: servers send them with and without a namespace.
  Arg arg = Arg::kNone;
  if (inResponse_ && depth == 4) {
    if (name.local == "Result") {
      arg = resultSeen_ ? Arg::kNone : Arg::kResult;
      resultSeen_ = true;
    } else if (name.local == "NumberReturned") {
      arg = Arg::kNumberReturned;
    } else if (name.local == "TotalMatches") {
      arg = Arg::kTotalMatches;
    } else if (name.local == "UpdateID") {
      arg = Arg::kUpdateID;
    }
  } else if (inFault_ && name.local == "errorCode" && !faultCodeSeen_) {
    arg = Arg::kErrorCode;
  }
  if (arg == Arg::kNone) return;
  arg_ = arg;
  argDepth_ = depth;
  text_.clear();
  textTooLong_ = false;
}

void BrowseAnswerParser::EndElement(const XmlName&) {
  const int depth = parser_.depth();
  if (arg_ != Arg::kNone) {
    if (depth != argDepth_) return;
    const Arg arg = arg_;
    arg_ = Arg::kNone;
    switch (arg) {
      case Arg::kResult:
        EndResult();
        break;
      case Arg::kNumberReturned:
        result_->NumberReturned = ParseCount(text_);
        break;
      case Arg::kTotalMatches:
        result_->TotalMatches = ParseCount(text_);
        break;
      case Arg::kUpdateID:
        result_->UpdateID = ParseCount(text_);
        break;
      case Arg::kErrorCode: {
        uint64_t code = 0;
        faultCodeSeen_ = ParseDecimal(TrimSpace(text_), INT32_MAX, &code);
        faultCode_ = static_cast<int32_t>(code);
        break;
      }
      case Arg::kNone:
        break;
    }
    return;
  }
  if (depth == 3) {
    if (inFault_) faultSeen_ = true;
    inFault_ = false;
    inResponse_ = false;
  } else if (depth == 2) {
    inBody_ = false;
  }
}

void BrowseAnswerParser::Text(std::string_view text) {
  if (arg_ == Arg::kResult) {
    // Only on the expat route (the scanner hands expat no Result text): gathered into pieces,
    // since expat reports every reference as a piece of its own.
    pending_.append(text.data(), text.size());
    if (pending_.size() >= kDecodedResultPiece) {
      ParseResult(pending_);
      pending_.clear();
    }
  } else if (arg_ != Arg::kNone && !textTooLong_) {
    // A text beyond the limit is unreadable, however expat cut it into pieces.
    if (text_.size() + text.size() > kMaxNumberText) {
      textTooLong_ = true;
      text_ = "x";
    } else {
      text_.append(text.data(), text.size());
    }
  }
}

void BrowseAnswerParser::ParseResult(std::string_view decoded) {
  if (error_ != kBrowseOk) return;
  if (didl_ == nullptr) {
    // Only white space so far: an empty Result means no objects.
    if (TrimSpace(decoded).empty()) return;
  }
  const XmlStatus status = Didl().Feed(decoded);
  if (status != XmlStatus::kOk) {
    error_ = UnreadableAnswer(status);
    parser_.Stop(XmlStatus::kInvalid);
  }
}

void BrowseAnswerParser::EndResult() {
  ParseResult(pending_);
  pending_.clear();
  if (error_ != kBrowseOk || didl_ == nullptr) return;
  const XmlStatus status = didl_->Finish();
  if (status != XmlStatus::kOk) {
    error_ = UnreadableAnswer(status);
    parser_.Stop(XmlStatus::kInvalid);
  }
}

std::unique_ptr<BrowseResult> ParseBrowseAnswer(std::string_view body, ResultDecoding decoding,
                                                OnDamage onDamage) {
  BrowseAnswerParser parser(decoding, onDamage);
  parser.Feed(body.data(), body.size());
  return parser.Finish();
}

}  // namespace lumenhall
