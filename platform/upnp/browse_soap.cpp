/*
 * Builds the SOAP body of a Browse request and parses the answer piece by piece. Outside Result
 * the bytes go to expat, whose callbacks track the envelope and collect numbers and faults. Inside
 * Result a byte scanner decodes the escaped text itself into buffer_, which is handed to the
 * DIDL-Lite parser whenever it fills; for answers in other encodings expat's text callback fills
 * the same buffer. Feed is called for each piece in order, then Finish once for the result; the
 * first error, kept in error_, stops further parsing.
 */
#include "platform/upnp/browse_soap.h"

#include <cstring>

#include "platform/ascii.h"

namespace lumenhall {
namespace {

constexpr std::string_view kSoapNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
// Ends before the version number, so a BrowseResponse of any version of the service is accepted.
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
// The decoding buffer: a piece and room for the one reference written after it fills.
constexpr size_t kDecodedCapacity = kResultPiece + 8;
// Longest text kept for a numeric argument.
constexpr size_t kMaxNumberText = 64;

// Text that ParseDecimal refuses gives 0, so an unreadable count looks the same as a count of 0.
uint32_t ParseCount(std::string_view text) {
  uint64_t value = 0;
  return ParseDecimal(TrimSpace(text), UINT32_MAX, &value) ? static_cast<uint32_t>(value) : 0;
}

// Only the value is escaped; the name is written as it is and must already be a valid element
// name.
void AppendElement(std::string* body, const char* name, std::string_view value) {
  *body += '<';
  *body += name;
  *body += '>';
  *body += EscapeXml(value);
  *body += "</";
  *body += name;
  *body += '>';
}

// substr clamps to the length of whole, so a text longer than whole compares unequal, and an empty
// text is a prefix of anything.
bool IsPrefixOf(const std::string& text, std::string_view whole) {
  return whole.substr(0, text.size()) == text;
}

std::string_view LocalName(std::string_view qualified) {
  const size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// kWait asks for more bytes, kUtf8 lets the scanner decode Result itself, and kOther leaves the
// whole answer to expat, which converts it.
enum class Encoding { kWait, kUtf8, kOther };

// An XML declaration longer than this sends the answer through expat alone.
constexpr size_t kMaxDeclaration = 512;

// Whether the answer is UTF-8 (or ASCII), from its first bytes: no byte order mark of UTF-16 or
// 32, no NUL, and an XML declaration, if any, that names no other encoding.
Encoding EncodingOf(std::string_view head) {
  // The decision needs the first 4 bytes after a UTF-8 byte order mark, or the declaration.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Seven bytes are needed: three that may be the mark and four to inspect after it. An answer
  // that ends sooner stays undecided until Finish.
  if (head.size() < kByteOrderMark.size() + 4) return Encoding::kWait;
  if (head.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    head.remove_prefix(kByteOrderMark.size());
  }
  // ASCII markup in UTF-16 or UTF-32 has a NUL within its first four bytes, and a UTF-16 byte
  // order mark shows as 0xFE and 0xFF.
  for (size_t i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(head[i]);
    if (c == 0 || c == 0xFE || c == 0xFF) return Encoding::kOther;
  }
  // Only the start counts, however much has arrived, so that the decision does not depend on
  // how the answer was cut into pieces.
  head = head.substr(0, kMaxDeclaration);
  constexpr std::string_view kDeclaration = "<?xml";
  if (head.size() < kDeclaration.size()) {
    // Possible here only after a byte order mark was removed, when as few as four bytes may be
    // left. They could still be the start of a declaration.
    return kDeclaration.substr(0, head.size()) == head ? Encoding::kWait : Encoding::kUtf8;
  }
  if (head.substr(0, kDeclaration.size()) != kDeclaration) return Encoding::kUtf8;
  const size_t end = head.find("?>");
  if (end == std::string_view::npos) {
    // With all 512 bytes present and still no end, waiting longer cannot change the answer,
    // because head is cut to that length.
    return head.size() < kMaxDeclaration ? Encoding::kWait : Encoding::kOther;
  }
  const std::string_view declaration = head.substr(0, end);
  const size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return Encoding::kUtf8;
  const size_t open = declaration.find_first_of("\"'", at);
  if (open == std::string_view::npos) return Encoding::kOther;
  // The closing quote must be the same character as the opening one, as XML allows either kind.
  const size_t close = declaration.find(declaration[open], open + 1);
  if (close == std::string_view::npos) return Encoding::kOther;
  const std::string_view name = declaration.substr(open + 1, close - open - 1);
  return EqualsIgnoreCase(name, "utf-8") || EqualsIgnoreCase(name, "utf8") ||
                 EqualsIgnoreCase(name, "us-ascii")
             ? Encoding::kUtf8
             : Encoding::kOther;
}

// Writes the UTF-8 form of a code point (at most 4 bytes); returns its length.
size_t WriteUtf8(uint32_t code, char* out) {
  // Each branch puts the top bits into a lead byte and six bits into each byte after it. For
  // U+20AC the third branch gives 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C, which is E2 82 AC.
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

// Writes the text of an entity or character reference (its name without & and ;), as expat
// would, at most 4 bytes; returns its length, or 0 for anything else or a character that XML
// does not allow.
size_t WriteReference(std::string_view name, char* out) {
  if (name == "lt") {
    *out = '<';
  } else if (name == "gt") {
    *out = '>';
  } else if (name == "amp") {
    *out = '&';
  } else if (name == "quot") {
    *out = '"';
  } else if (name == "apos") {
    *out = '\'';
  } else if (name.size() >= 2 && name[0] == '#') {
    uint32_t code = 0;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // A bare "#x" has no digits and is refused, not read as code 0.
    if (digits.empty()) return 0;
    for (char c : digits) {
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return 0;
      }
      code = code * (hex ? 16 : 10) + digit;
      // Checked after every digit, so code is at most 0x10FFFF before the next multiplication and
      // cannot overflow 32 bits, however many digits follow.
      if (code > 0x10FFFF) return 0;
    }
    // The characters of XML 1.0: tab, line feed and carriage return are the only controls below
    // 0x20, and surrogates, U+FFFE and U+FFFF are excluded.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                         code >= 0x10000;
    return allowed ? WriteUtf8(code, out) : 0;
  } else {
    return 0;
  }
  return 1;
}

// Longest entity or character reference name accepted ("#x10FFFF" and a few leading zeros).
constexpr size_t kMaxReference = 12;

}  // namespace

// Works in one pass over the input, so the ampersands it adds are not escaped again. Both kinds of
// quote are replaced too, which makes the output fit for attribute values as well as element text.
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

// The arguments are written in the order in which the ContentDirectory service declares them,
// which UPnP requires of a control request; keep it when changing this function. Any nonzero
// BrowseFlag asks for the children, and 0 for the object itself.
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

// buffer_ gets its full size here because the decoding code writes into it by index and tracks the
// filled part in used_; it is not resized later.
BrowseAnswerParser::BrowseAnswerParser()
    : result_(new BrowseResult),
      parser_(this, kSoapFallbacks, sizeof(kSoapFallbacks) / sizeof(kSoapFallbacks[0])),
      buffer_(kDecodedCapacity, '\0') {}

BrowseAnswerParser::~BrowseAnswerParser() = default;

// Returns false once an error is recorded, and the caller may then stop reading. A piece that
// would pass the size limit is refused whole. received_ does not exceed the limit, so the
// subtraction cannot wrap.
bool BrowseAnswerParser::Feed(const char* data, size_t size) {
  if (error_ != kBrowseOk) return false;
  if (size > kMaxSoapAnswerSize - received_) {
    error_ = kBrowseAnswerTooLarge;
    return false;
  }
  received_ += size;
  if (scan_ == Scan::kUndecided) {
    head_.append(data, size);
    const Encoding encoding = EncodingOf(head_);
    if (encoding == Encoding::kWait) return true;
    scan_ = encoding == Encoding::kUtf8 ? Scan::kText : Scan::kOff;
    // The held bytes are scanned from the very start, byte order mark included, as expat has seen
    // none of them yet.
    const std::string head = std::move(head_);
    head_.clear();
    return ScanBytes(head.data(), head.size());
  }
  return ScanBytes(data, size);
}

// A callback may record its own error while expat is fed, and that one is kept. An empty piece
// skips expat and just reports the current state.
bool BrowseAnswerParser::Forward(const char* data, size_t size) {
  if (size > 0 && parser_.Feed(data, size) != XmlStatus::kOk && error_ == kBrowseOk) {
    error_ = kBrowseMalformedAnswer;
  }
  return error_ == kBrowseOk;
}

// Always returns false, so that a scanner state can record the error and leave in one statement.
bool BrowseAnswerParser::Malformed() {
  error_ = kBrowseMalformedAnswer;
  return false;
}

// A state machine over the bytes. Everything it must remember between pieces lives in members
// (scan_, markup_, run_, quote_, last_, nameDone_), so a piece may be cut at any byte. Bytes from
// forward on are still owed to expat and are handed over in one go, either at a Result start tag
// or at the end of the piece.
bool BrowseAnswerParser::ScanBytes(const char* data, size_t size) {
  const char* const end = data + size;
  const char* forward = data;  // the first byte not yet given to expat (outside Result)
  const char* p = data;
  while (p < end) {
    switch (scan_) {
      case Scan::kUndecided:
      case Scan::kOff:
        p = end;
        break;
      case Scan::kText: {
        const void* lt = std::memchr(p, '<', static_cast<size_t>(end - p));
        if (lt == nullptr) {
          p = end;
          break;
        }
        p = static_cast<const char*>(lt) + 1;
        scan_ = Scan::kLt;
        break;
      }
      case Scan::kLt: {
        const char c = *p++;
        if (c == '!') {
          scan_ = Scan::kBang;
          markup_.clear();
        } else if (c == '?') {
          scan_ = Scan::kPi;
          run_ = 0;
        } else if (c == '/') {
          scan_ = Scan::kEndTag;
        } else {
          scan_ = Scan::kStartTag;
          // The character just read is already the first of the element's name.
          markup_.assign(1, c);
          nameDone_ = false;
          quote_ = 0;
          last_ = c;
        }
        break;
      }
      case Scan::kBang:
      case Scan::kResultBang: {
        // Bytes are gathered until they spell one of the two openings or can no longer become
        // either: "[CD" goes on, "[CX" ends the attempt at X.
        const bool inResult = scan_ == Scan::kResultBang;
        markup_ += *p++;
        if (markup_ == "--") {
          scan_ = inResult ? Scan::kResultComment : Scan::kComment;
          run_ = 0;
        } else if (markup_ == "[CDATA[") {
          scan_ = inResult ? Scan::kResultCData : Scan::kCData;
          run_ = 0;
        } else if (!IsPrefixOf(markup_, "--") && !IsPrefixOf(markup_, "[CDATA[")) {
          // A declaration: expat alone judges it (and refuses a DOCTYPE).
          if (inResult) return Malformed();
          // From here on expat gets everything, and a later Result reaches the buffer through
          // Text.
          scan_ = Scan::kOff;
        }
        break;
      }
      case Scan::kComment:
      case Scan::kResultComment: {
        const char c = *p++;
        // run_ counts the dashes directly before this byte. It starts at 0 after the opening, so
        // the opening's own dashes cannot close the comment.
        if (c == '>' && run_ >= 2) {
          scan_ = scan_ == Scan::kComment ? Scan::kText : Scan::kResultText;
        }
        run_ = c == '-' ? run_ + 1 : 0;
        break;
      }
      // Followed only so that a "<" within the section is not taken for a tag; expat receives
      // these bytes unchanged.
      case Scan::kCData: {
        const char c = *p++;
        if (c == '>' && run_ >= 2) scan_ = Scan::kText;
        run_ = c == ']' ? run_ + 1 : 0;
        break;
      }
      case Scan::kPi:
      case Scan::kResultPi: {
        const char c = *p++;
        if (c == '>' && run_ > 0) scan_ = scan_ == Scan::kPi ? Scan::kText : Scan::kResultText;
        run_ = c == '?' ? 1 : 0;
        break;
      }
      case Scan::kEndTag: {
        // An end tag has no attributes, so no quoted ">" can come before the real one.
        const void* gt = std::memchr(p, '>', static_cast<size_t>(end - p));
        if (gt == nullptr) {
          p = end;
          break;
        }
        p = static_cast<const char*>(gt) + 1;
        scan_ = Scan::kText;
        break;
      }
      case Scan::kStartTag: {
        const char c = *p++;
        // A ">" within a quoted attribute value does not end the tag, and a "/" there does not
        // make it self-closing: last_ becomes the closing quote.
        if (quote_ != 0) {
          if (c == quote_) {
            quote_ = 0;
            last_ = c;
          }
          break;
        }
        if (c == '>') {
          scan_ = Scan::kText;
          // A self-closed Result has no text to decode; expat reports its start and end together.
          if (last_ != '/' && LocalName(markup_) == "Result") {
            // expat judges whether this is the Result of the answer.
            if (!Forward(forward, static_cast<size_t>(p - forward))) return false;
            forward = p;
            // Feeding the tag ran StartElement, which sets arg_ only for the first Result directly
            // inside the response. For any other the scanner stays in plain text.
            if (arg_ == Arg::kResult) scan_ = Scan::kResultText;
          }
          break;
        }
        if (c == '"' || c == '\'') {
          quote_ = c;
          nameDone_ = true;
        } else if (!nameDone_) {
          if (IsXmlSpace(c) || c == '/') {
            nameDone_ = true;
          } else if (markup_.size() < 64) {
            // Longer names are cut at 64 bytes. A Result missed because of this still arrives
            // through Text, and a false match is caught by the test of arg_ above.
            markup_ += c;
          }
        }
        if (!IsXmlSpace(c)) last_ = c;
        break;
      }
      case Scan::kResultText: {
        // Runs are copied and whole references decoded straight into the buffer; a reference
        // cut by the end of the piece goes through kResultEntity.
        char* const out = &buffer_[0];
        while (p < end) {
          if (used_ >= kResultPiece) {
            FlushResult(false);
            if (error_ != kBrowseOk) return false;
          }
          // Limits the run of plain bytes so that it stops exactly at kResultPiece, where the top
          // of the loop flushes.
          const size_t room = kResultPiece - used_;
          const char* const stop = static_cast<size_t>(end - p) > room ? p + room : end;
          // A local count: stores through `out` could otherwise alias used_.
          size_t used = used_;
          while (p < stop && *p != '&' && *p != '<') out[used++] = *p++;
          used_ = used;
          // Either the input is used up, which ends the loop, or the piece is full, which flushes
          // it.
          if (p == stop) continue;
          if (*p == '<') {
            ++p;
            scan_ = Scan::kResultLt;
            // kResultBang appends to markup_ without clearing it first.
            markup_.clear();
            break;
          }
          const size_t left = static_cast<size_t>(end - p);
          // The two references that escaped markup consists of mostly are matched without a
          // search; they need all four bytes in this piece.
          if (left >= 4 && p[2] == 't' && p[3] == ';' && (p[1] == 'l' || p[1] == 'g')) {
            out[used_++] = p[1] == 'l' ? '<' : '>';
            p += 4;
            continue;
          }
          if (left >= 6 && std::memcmp(p + 1, "quot;", 5) == 0) {
            out[used_++] = '"';
            p += 6;
            continue;
          }
          // Covers a name of up to 12 bytes and its semicolon. If 13 bytes are there without a
          // semicolon the reference is too long; with fewer it may go on in the next piece.
          // kResultEntity applies the same limit, so the outcome does not depend on the cut.
          const size_t window = left - 1 < kMaxReference + 1 ? left - 1 : kMaxReference + 1;
          const void* semicolon = std::memchr(p + 1, ';', window);
          if (semicolon == nullptr) {
            if (left - 1 > kMaxReference) return Malformed();
            ++p;
            scan_ = Scan::kResultEntity;
            markup_.clear();
            break;
          }
          const char* name = p + 1;
          p = static_cast<const char*>(semicolon);
          // used_ is below kResultPiece here and at most 4 bytes are written: from 65535 the count
          // can reach 65539, within the capacity of 65544.
          const size_t written =
              WriteReference(std::string_view(name, static_cast<size_t>(p - name)), out + used_);
          if (written == 0) return Malformed();
          used_ += written;
          ++p;
        }
        break;
      }
      case Scan::kResultEntity: {
        const char c = *p++;
        if (c == ';') {
          if (used_ >= kResultPiece) {
            FlushResult(false);
            if (error_ != kBrowseOk) return false;
          }
          const size_t written = WriteReference(markup_, &buffer_[used_]);
          if (written == 0) return Malformed();
          used_ += written;
          scan_ = Scan::kResultText;
        } else if (markup_.size() >= kMaxReference) {
          return Malformed();
        } else {
          markup_ += c;
        }
        break;
      }
      case Scan::kResultLt: {
        const char c = *p++;
        if (c == '/') {
          // The end of the Result: expat sees it right after the start tag.
          if (!Forward("</", 2)) return false;
          // Leaves the decoded Result out of what expat is given. It sees the start tag, then this
          // end tag, and checks that the name matches.
          forward = p;
          scan_ = Scan::kEndTag;
        } else if (c == '!') {
          scan_ = Scan::kResultBang;
        } else if (c == '?') {
          scan_ = Scan::kResultPi;
          run_ = 0;
        } else {
          return Malformed();
        }
        break;
      }
      case Scan::kResultCData: {
        // With no bracket pending, everything up to the next "]" is plain text and is copied at
        // once. References are not decoded, as a CDATA section has none.
        if (run_ == 0) {
          const void* bracket = std::memchr(p, ']', static_cast<size_t>(end - p));
          const char* q = bracket == nullptr ? end : static_cast<const char*>(bracket);
          if (!AppendDecoded(std::string_view(p, static_cast<size_t>(q - p)))) return false;
          p = q;
          if (p == end) break;
        }
        const char c = *p++;
        if (c == ']') {
          ++run_;
        } else if (c == '>' && run_ >= 2) {
          // The last two brackets belong to the end mark and any before them are text: "a]]]>"
          // yields "a]".
          if (!AppendDecoded(std::string(static_cast<size_t>(run_ - 2), ']'))) return false;
          run_ = 0;
          scan_ = Scan::kResultText;
        } else {
          // The brackets held back did not lead to an end mark, so they are text and go in before
          // this byte.
          if (!AppendDecoded(std::string(static_cast<size_t>(run_), ']') + c)) return false;
          run_ = 0;
        }
        break;
      }
    }
  }
  // Inside Result nothing is owed to expat. The comparison needs Scan to declare the states inside
  // Result from kResultText on, after all others.
  if (scan_ >= Scan::kResultText) return error_ == kBrowseOk;
  return Forward(forward, static_cast<size_t>(end - forward));
}

// Settles the error in order of precedence: an answer over the size limit, then a SOAP fault, even
// one cut short or followed by malformed text, then a malformed or incomplete answer. Without an
// error both a BrowseResponse and a Result must have been seen.
std::unique_ptr<BrowseResult> BrowseAnswerParser::Finish() {
  if (scan_ == Scan::kUndecided && error_ == kBrowseOk) {
    scan_ = Scan::kOff;
    // An answer too short for its encoding to be decided goes to expat whole.
    Forward(head_.data(), head_.size());
  }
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
  // result_ is null once an earlier call has given it away; the caller still gets an object.
  if (result == nullptr) result.reset(new BrowseResult);
  result->error = error;
  // Objects parsed before the error are dropped, so a failed answer never shows a partial list.
  // parsedCount is what was really parsed, whatever NumberReturned says.
  if (error != kBrowseOk) result->objects.clear();
  result->parsedCount = static_cast<uint32_t>(result->objects.size());
  return result;
}

void BrowseAnswerParser::StartElement(const XmlName& name, const XmlAttributes&) {
  // The depth includes the element being opened: Envelope is 1, Body 2, the response or Fault 3
  // and an argument 4.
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
      // Only the first Result is read; the text of a repeated one is ignored.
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
    // Accepted at any depth below Fault, since the UPnP error sits inside its detail.
    // faultCodeSeen_ is set only by a readable code, so a later errorCode is tried after an
    // unreadable one.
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
    // Markup nested in an argument closes deeper than the argument itself and does not end it.
    if (depth != argDepth_) return;
    const Arg arg = arg_;
    arg_ = Arg::kNone;
    switch (arg) {
      case Arg::kResult:
        // Hands over the rest of the buffer, whether the scanner or Text filled it, and completes
        // the DIDL-Lite document.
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
        // The INT32_MAX bound lets the code fit the signed error field. A refused text leaves
        // faultCodeSeen_ false, and Finish then reports a fault without a code.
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
    // Remembers the completed fault, because inFault_ is reset next; Finish tests both, so an
    // unfinished fault counts too.
    if (inFault_) faultSeen_ = true;
    inFault_ = false;
    inResponse_ = false;
  } else if (depth == 2) {
    inBody_ = false;
  }
}

void BrowseAnswerParser::Text(std::string_view text) {
  // Result text comes this way only when the scanner is not decoding it, and expat has already
  // resolved its references.
  if (arg_ == Arg::kResult) {
    AppendDecoded(text);
  } else if (arg_ != Arg::kNone && !textTooLong_) {
    // A text beyond the limit is unreadable, however expat cut it into pieces.
    if (text_.size() + text.size() > kMaxNumberText) {
      textTooLong_ = true;
      // Stands for text that cannot be read as a number, and textTooLong_ keeps later pieces from
      // being added to it.
      text_ = "x";
    } else {
      text_.append(text.data(), text.size());
    }
  }
}

// Takes text of any length and flushes each time the piece is full. With an empty buffer, 100000
// bytes are copied as 65536, then a flush, then 34464 that stay until the next one.
bool BrowseAnswerParser::AppendDecoded(std::string_view text) {
  while (!text.empty()) {
    if (used_ >= kResultPiece) {
      FlushResult(false);
      if (error_ != kBrowseOk) return false;
    }
    const size_t count = std::min(text.size(), kResultPiece - used_);
    std::memcpy(&buffer_[used_], text.data(), count);
    used_ += count;
    text.remove_prefix(count);
  }
  return error_ == kBrowseOk;
}

// Passes what is buffered to the DIDL-Lite parser, which is created at the first piece that is not
// all white space; blank pieces before it are dropped. final marks the end of Result, where an
// incomplete document becomes an error.
void BrowseAnswerParser::FlushResult(bool final) {
  const std::string_view decoded(buffer_.data(), used_);
  used_ = 0;
  if (didl_ == nullptr) {
    // Only white space so far: an empty Result means no objects.
    if (TrimSpace(decoded).empty()) return;
    // Objects go straight into result_, which must therefore stay in place until Finish.
    didl_.reset(new DidlLiteParser(&result_->objects));
  }
  XmlStatus status = didl_->Feed(decoded);
  if (status == XmlStatus::kOk && final) status = didl_->Finish();
  if (status != XmlStatus::kOk) {
    error_ = kBrowseMalformedAnswer;
    // Makes expat give up as well, since this may run inside one of its callbacks.
    parser_.Stop(XmlStatus::kInvalid);
  }
}

std::unique_ptr<BrowseResult> ParseBrowseAnswer(std::string_view body) {
  BrowseAnswerParser parser;
  // The return value can be ignored, because Finish reports the recorded error in the result.
  parser.Feed(body.data(), body.size());
  return parser.Finish();
}

}  // namespace lumenhall
