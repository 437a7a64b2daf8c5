#include "upnp/content_directory/didl_result_scanner.h"

#include <cstring>

#include "platform/ascii.h"
#include "upnp/xml/xml_characters.h"

namespace lumenhall {
namespace {

// The decoding buffer: a piece and room for the one reference or sequence written after it
// fills.
constexpr size_t kDecodedCapacity = kDecodedResultPiece + 8;
// Longest entity or character reference name kept ("#x10FFFF" and a few more); leading zeros
// of a character reference are not kept, since expat accepts any number of them.
constexpr size_t kMaxReference = 12;
// A start tag's name is kept up to this length; a longer one is no Result of ours.
constexpr size_t kMaxTagName = 64;

// Copies the plain bytes from p on (up to stop) into out; returns how many.
template <bool markup>
size_t CopyPlain(const char* p, const char* stop, char* out) {
  const size_t length = PlainRun<markup>(p, stop);
  std::memcpy(out, p, length);
  return length;
}

// Moves *p past the next `c` and returns true, or to the end and returns false.
bool SkipPast(char c, const char** p, const char* end) {
  const void* found = std::memchr(*p, c, static_cast<size_t>(end - *p));
  *p = found == nullptr ? end : static_cast<const char*>(found) + 1;
  return found != nullptr;
}

bool IsPrefixOf(const std::string& text, std::string_view whole) {
  return whole.substr(0, text.size()) == text;
}

std::string_view LocalName(std::string_view qualified) {
  const size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// A character of the name of a reference that can be decoded: the five entities of XML and
// character references.
bool IsReferenceCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
}

}  // namespace

DidlResultScanner::DidlResultScanner(Sink* sink, bool repair)
    : sink_(sink), repair_(repair), buffer_(kDecodedCapacity, '\0') {}

bool DidlResultScanner::Fail() {
  malformed_ = true;
  return false;
}

bool DidlResultScanner::RepairHere(const char* what) {
  if (!Flush()) return false;
  sink_->Repaired(what);
  return true;
}

bool DidlResultScanner::RepairReference(std::string_view name, bool semicolon) {
  // Leading zeros of a character reference are not kept: "#" and "#x" stand for a zero.
  const bool zero = name == "#" || name == "#x";
  if (semicolon && (zero || IsCharacterReference(name))) {
    return RepairHere("a control character dropped");
  }
  if (!RepairHere("a bare '&' taken as text")) return false;
  buffer_[used_++] = '&';
  std::memcpy(&buffer_[used_], name.data(), name.size());
  used_ += name.size();
  if (semicolon) buffer_[used_++] = ';';
  return true;
}

bool DidlResultScanner::Flush() {
  const size_t used = used_;
  used_ = 0;
  return used == 0 || sink_->Decoded(std::string_view(buffer_.data(), used));
}

bool DidlResultScanner::Forwarding() const {
  return state_ < State::kResultText || state_ == State::kResultComment ||
         state_ == State::kResultPi;
}

bool DidlResultScanner::Special(const char** at, const char* end) {
  const char* p = *at;
  const unsigned char c = static_cast<unsigned char>(*p);
  if (c == '\r') {
    buffer_[used_++] = '\n';
    ++p;
    if (p == end) {
      skipLf_ = true;
    } else if (*p == '\n') {
      ++p;
    }
    *at = p;
    return true;
  }
  if (c < 0x80) {
    // A control character that XML does not allow.
    if (!repair_) return Fail();
    *at = p + 1;
    return RepairHere("a control character dropped");
  }
  const size_t left = static_cast<size_t>(end - p);
  const size_t length = XmlCharacterLength(p, left);
  if (length == 0) {
    if (!repair_) return Fail();
    // One U+FFFD for the ill-formed sequence (or the character XML does not allow).
    char32_t code;
    size_t covered = 1;
    DecodeUtf8(std::string_view(p, left), &code, &covered);
    *at = p + (covered > 0 ? covered : 1);
    if (!RepairHere("a byte that is no character taken as U+FFFD")) return false;
    std::memcpy(&buffer_[used_], "\xEF\xBF\xBD", 3);
    used_ += 3;
    return true;
  }
  if (length == kCutCharacter) {
    // Cut by the end of the piece while well-formed so far: the rest comes with the next one.
    std::memcpy(sequence_, p, left);
    sequenceLength_ = left;
    resume_ = state_;
    state_ = State::kResultSequence;
    *at = end;
    return true;
  }
  std::memcpy(&buffer_[used_], p, length);
  used_ += length;
  *at = p + length;
  return true;
}

bool DidlResultScanner::AppendBrackets(size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (used_ >= kDecodedResultPiece && !Flush()) return false;
    buffer_[used_++] = ']';
  }
  return true;
}

// Runs are copied and whole references decoded straight into the buffer; a reference cut by
// the end of the piece goes through kResultEntity.
bool DidlResultScanner::ScanResultText(const char** at, const char* end) {
  const char* p = *at;
  char* const out = &buffer_[0];
  while (p < end && state_ == State::kResultText) {
    if (used_ >= kDecodedResultPiece && !Flush()) return false;
    if (brackets_ >= 2 && *p == '>') {
      // "]]>" outside CDATA.
      if (!repair_) return Fail();
      out[used_++] = '>';
      ++p;
      brackets_ = 0;
      if (!RepairHere("\"]]>\" in text taken as text")) return false;
      continue;
    }
    const size_t room = kDecodedResultPiece - used_;
    const char* const stop = static_cast<size_t>(end - p) > room ? p + room : end;
    const char* const run = p;
    const size_t copied = CopyPlain<true>(p, stop, out + used_);
    p += copied;
    used_ += copied;
    if (p != run) brackets_ = 0;
    if (p == stop) continue;
    if (*p == ']') {
      out[used_++] = ']';
      ++brackets_;
      ++p;
      continue;
    }
    brackets_ = 0;
    if (*p == '<') {
      ++p;
      state_ = State::kResultLt;
      markup_.clear();
      break;
    }
    if (*p != '&') {
      if (!Special(&p, end)) return false;
      continue;
    }
    const size_t left = static_cast<size_t>(end - p);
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
    const size_t window = left - 1 < kMaxReference + 1 ? left - 1 : kMaxReference + 1;
    const void* semicolon = std::memchr(p + 1, ';', window);
    if (semicolon == nullptr) {
      // Cut by the end of the piece, or long (leading zeros): byte by byte.
      ++p;
      state_ = State::kResultEntity;
      markup_.clear();
      break;
    }
    const char* name = p + 1;
    p = static_cast<const char*>(semicolon);
    const std::string_view reference(name, static_cast<size_t>(p - name));
    const size_t written = DecodeXmlReference(reference, out + used_);
    if (written == 0) {
      if (!repair_) return Fail();
      // What follows the '&' is read again as text, unless it named a character to drop.
      if (IsCharacterReference(reference)) {
        if (!RepairHere("a control character dropped")) return false;
        ++p;
      } else {
        if (!RepairHere("a bare '&' taken as text")) return false;
        out[used_++] = '&';
        p = name;
      }
      continue;
    }
    used_ += written;
    ++p;
  }
  *at = p;
  return true;
}

// CDATA content is copied as it stands, but checked and with its line ends normalized; run_
// counts the ']' that may start its end.
bool DidlResultScanner::ScanResultCData(const char** at, const char* end) {
  const char* p = *at;
  char* const out = &buffer_[0];
  while (p < end && state_ == State::kResultCData) {
    if (used_ >= kDecodedResultPiece && !Flush()) return false;
    if (run_ > 0) {
      if (*p == ']') {
        ++run_;
        ++p;
        continue;
      }
      const bool ends = *p == '>' && run_ >= 2;
      if (!AppendBrackets(static_cast<size_t>(ends ? run_ - 2 : run_))) return false;
      run_ = 0;
      if (ends) {
        ++p;
        state_ = State::kResultText;
      }
      continue;
    }
    const size_t room = kDecodedResultPiece - used_;
    const char* const stop = static_cast<size_t>(end - p) > room ? p + room : end;
    const size_t copied = CopyPlain<false>(p, stop, out + used_);
    p += copied;
    used_ += copied;
    if (p == stop) continue;
    if (*p == ']') {
      run_ = 1;
      ++p;
      continue;
    }
    if (!Special(&p, end)) return false;
  }
  *at = p;
  return true;
}

bool DidlResultScanner::Scan(const char* data, size_t size) {
  if (malformed_) return false;
  const char* const end = data + size;
  const char* p = data;
  if (skipLf_ && p < end) {
    skipLf_ = false;
    if (*p == '\n') ++p;
  }
  const char* forward = Forwarding() ? p : nullptr;  // the first byte not yet forwarded
  while (p < end) {
    switch (state_) {
      case State::kOff:
        p = end;
        break;
      case State::kText:
        if (SkipPast('<', &p, end)) state_ = State::kLt;
        break;
      case State::kLt: {
        const char c = *p++;
        if (c == '!') {
          state_ = State::kBang;
          markup_.clear();
        } else if (c == '?') {
          state_ = State::kPi;
          run_ = 0;
        } else if (c == '/') {
          state_ = State::kEndTag;
        } else {
          state_ = State::kStartTag;
          markup_.assign(1, c);
          nameDone_ = false;
          quote_ = 0;
          last_ = c;
        }
        break;
      }
      case State::kBang:
      case State::kResultBang: {
        const bool inResult = state_ == State::kResultBang;
        markup_ += *p++;
        if (markup_ == "--") {
          run_ = 0;
          state_ = State::kComment;
          if (inResult) {
            // expat judges the comment: it sees it inside its otherwise empty Result.
            if (!sink_->Forward("<!--", 4)) return false;
            forward = p;
            state_ = State::kResultComment;
          }
        } else if (markup_ == "[CDATA[") {
          state_ = inResult ? State::kResultCData : State::kCData;
          run_ = 0;
        } else if (!IsPrefixOf(markup_, "--") && !IsPrefixOf(markup_, "[CDATA[")) {
          // A declaration: expat alone judges it (and refuses a DOCTYPE).
          if (inResult) return Fail();
          state_ = State::kOff;
        }
        break;
      }
      case State::kComment:
      case State::kResultComment: {
        const char c = *p++;
        if (c == '>' && run_ >= 2) {
          if (state_ == State::kComment) {
            state_ = State::kText;
          } else {
            if (!sink_->Forward(forward, static_cast<size_t>(p - forward))) return false;
            forward = nullptr;
            state_ = State::kResultText;
          }
        }
        run_ = c == '-' ? run_ + 1 : 0;
        break;
      }
      case State::kCData: {
        const char c = *p++;
        if (c == '>' && run_ >= 2) state_ = State::kText;
        run_ = c == ']' ? run_ + 1 : 0;
        break;
      }
      case State::kPi:
      case State::kResultPi: {
        const char c = *p++;
        if (c == '>' && run_ > 0) {
          if (state_ == State::kPi) {
            state_ = State::kText;
          } else {
            if (!sink_->Forward(forward, static_cast<size_t>(p - forward))) return false;
            forward = nullptr;
            state_ = State::kResultText;
          }
        }
        run_ = c == '?' ? 1 : 0;
        break;
      }
      case State::kEndTag:
        if (SkipPast('>', &p, end)) state_ = State::kText;
        break;
      case State::kStartTag: {
        const char c = *p++;
        if (quote_ != 0) {
          if (c == quote_) {
            quote_ = 0;
            last_ = c;
          }
          break;
        }
        if (c == '>') {
          state_ = State::kText;
          if (last_ != '/' && LocalName(markup_) == "Result") {
            if (!sink_->Forward(forward, static_cast<size_t>(p - forward))) return false;
            forward = p;
            if (sink_->OpensResult()) {
              state_ = State::kResultText;
              brackets_ = 0;
              forward = nullptr;
            }
          }
          break;
        }
        if (c == '"' || c == '\'') {
          quote_ = c;
          nameDone_ = true;
        } else if (!nameDone_) {
          if (IsXmlSpace(c) || c == '/') {
            nameDone_ = true;
          } else if (markup_.size() < kMaxTagName) {
            markup_ += c;
          }
        }
        if (!IsXmlSpace(c)) last_ = c;
        break;
      }
      case State::kResultText:
        if (!ScanResultText(&p, end)) return false;
        break;
      case State::kResultEntity: {
        const char c = *p++;
        if (c == ';') {
          if (used_ >= kDecodedResultPiece && !Flush()) return false;
          const size_t written = DecodeXmlReference(markup_, &buffer_[used_]);
          if (written == 0) {
            if (!repair_) return Fail();
            if (!RepairReference(markup_, true)) return false;
          }
          used_ += written;
          state_ = State::kResultText;
        } else if (c == '0' && (markup_ == "#" || markup_ == "#x")) {
          // A leading zero of a character reference.
        } else if (markup_.size() >= kMaxReference || !IsReferenceCharacter(c)) {
          // No reference we know has it, and expat knows no more than we do.
          if (!repair_) return Fail();
          if (!RepairReference(markup_, false)) return false;
          --p;  // read again as text
          state_ = State::kResultText;
        } else {
          markup_ += c;
        }
        break;
      }
      case State::kResultLt: {
        const char c = *p++;
        if (c == '/') {
          // The end of the Result: expat sees it right after the start tag, with the whole
          // content handed on before.
          if (!Flush() || !sink_->Forward("</", 2)) return false;
          forward = p;
          state_ = State::kEndTag;
        } else if (c == '!') {
          state_ = State::kResultBang;
        } else if (c == '?') {
          if (!sink_->Forward("<?", 2)) return false;
          forward = p;
          state_ = State::kResultPi;
          run_ = 0;
        } else {
          return Fail();  // an element inside the Result
        }
        break;
      }
      case State::kResultCData:
        if (!ScanResultCData(&p, end)) return false;
        break;
      case State::kResultSequence: {
        sequence_[sequenceLength_++] = *p++;
        const size_t length = XmlCharacterLength(sequence_, sequenceLength_);
        if (length == 0) {
          if (!repair_) return Fail();
          // One U+FFFD for the sequence, when it is a character XML does not allow; else the
          // bytes before this one were the start of a character: one U+FFFD for them, and this
          // byte is read again.
          char32_t code;
          size_t covered = 1;
          DecodeUtf8(std::string_view(sequence_, sequenceLength_), &code, &covered);
          if (covered < sequenceLength_) --p;
          state_ = resume_;
          if (!RepairHere("a byte that is no character taken as U+FFFD")) return false;
          std::memcpy(&buffer_[used_], "\xEF\xBF\xBD", 3);
          used_ += 3;
          break;
        }
        if (length != kCutCharacter) {
          if (used_ >= kDecodedResultPiece && !Flush()) return false;
          std::memcpy(&buffer_[used_], sequence_, length);
          used_ += length;
          state_ = resume_;
        }
        break;
      }
    }
  }
  if (forward != nullptr && end > forward) {
    return sink_->Forward(forward, static_cast<size_t>(end - forward));
  }
  return true;
}

}  // namespace lumenhall
