#include "platform/upnp/browse_soap.h"

#include "platform/upnp/ascii.h"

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

// Decoded Result text is handed to the DIDL-Lite parser in pieces of about this size: expat
// reports every entity reference of the escaped Result as a piece of its own.
constexpr size_t kResultPiece = 64 * 1024;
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

BrowseAnswerParser::BrowseAnswerParser()
    : result_(new BrowseResult),
      parser_(this, kSoapFallbacks, sizeof(kSoapFallbacks) / sizeof(kSoapFallbacks[0])) {}

BrowseAnswerParser::~BrowseAnswerParser() = default;

bool BrowseAnswerParser::Feed(const char* data, size_t size) {
  if (error_ != kBrowseOk) return false;
  if (size > kMaxSoapAnswerSize - received_) {
    error_ = kBrowseAnswerTooLarge;
    return false;
  }
  received_ += size;
  if (parser_.Feed(data, size) != XmlStatus::kOk) {
    if (error_ == kBrowseOk) error_ = kBrowseMalformedAnswer;
    return false;
  }
  return true;
}

std::unique_ptr<BrowseResult> BrowseAnswerParser::Finish() {
  const XmlStatus status = error_ == kBrowseOk ? parser_.Finish() : XmlStatus::kOk;
  int32_t error = error_;
  if (error == kBrowseAnswerTooLarge) {
    // Nothing else counts: the answer was cut.
  } else if (faultSeen_ || inFault_) {
    error = faultCodeSeen_ && faultCode_ > 0 ? faultCode_ : kBrowseFaultWithoutCode;
  } else if (error == kBrowseOk && (status != XmlStatus::kOk || !responseSeen_ || !resultSeen_)) {
    error = kBrowseMalformedAnswer;
  }
  std::unique_ptr<BrowseResult> result = std::move(result_);
  if (result == nullptr) result.reset(new BrowseResult);
  result->error = error;
  if (error != kBrowseOk) result->objects.clear();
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
  if (arg_ != Arg::kNone) return;  // markup inside an argument: its text still counts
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
}

void BrowseAnswerParser::EndElement(const XmlName&) {
  const int depth = parser_.depth();
  if (arg_ != Arg::kNone) {
    if (depth != argDepth_) return;
    const Arg arg = arg_;
    arg_ = Arg::kNone;
    switch (arg) {
      case Arg::kResult:
        FlushResult(true);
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
    buffer_.append(text.data(), text.size());
    if (buffer_.size() >= kResultPiece) FlushResult(false);
  } else if (arg_ != Arg::kNone && text_.size() + text.size() <= kMaxNumberText) {
    text_.append(text.data(), text.size());
  }
}

void BrowseAnswerParser::FlushResult(bool final) {
  if (didl_ == nullptr) {
    // Only white space so far: an empty Result means no objects.
    if (TrimSpace(buffer_).empty()) {
      buffer_.clear();
      return;
    }
    didl_.reset(new DidlLiteParser(&result_->objects));
  }
  XmlStatus status = didl_->Feed(buffer_);
  buffer_.clear();
  if (status == XmlStatus::kOk && final) status = didl_->Finish();
  if (status != XmlStatus::kOk) {
    error_ = kBrowseMalformedAnswer;
    parser_.Stop(XmlStatus::kInvalid);
  }
}

std::unique_ptr<BrowseResult> ParseBrowseAnswer(std::string_view body) {
  BrowseAnswerParser parser;
  parser.Feed(body.data(), body.size());
  return parser.Finish();
}

}  // namespace lumenhall
