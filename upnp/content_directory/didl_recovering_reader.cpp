/*
 * Walks possibly damaged XML with one cursor, pos_, and reports elements, text, repairs and
 * breakage to a handler. Read alternates ReadText, which stops at a '<', with ReadMarkup, which
 * sends tags to ReadStartTag and ReadEndTag. Both work on the stack open_, where elements the
 * handler has been told of lie below those being ignored. Text collects in pending_ and must be
 * flushed before the stack changes, because FlushText looks at the innermost element to decide
 * whether the handler gets it. Repairs found inside a start tag wait in deferred_ until the
 * handler knows which element they belong to.
 */
#include "upnp/content_directory/didl_recovering_reader.h"

#include <unordered_set>

#include "platform/ascii.h"
#include "platform/utf8.h"
#include "upnp/xml/xml_characters.h"

namespace lumenhall {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
// Text is handed to the handler in pieces of about this size.
constexpr size_t kTextPiece = 64 * 1024;

// Bytes from 0x80 up are accepted undecoded, so a name in any script starts a tag. "<5" or "< "
// does not, and ReadMarkup then keeps the '<' as text.
bool IsNameStart(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80;
}

// Where a name written in markup ends: at white space, the markup's own characters, or a
// control character.
bool EndsName(char c) {
  // The unsigned value matters: where char is signed, a byte such as 0xC3 would be negative, pass
  // the <= 0x20 test and cut a non-ASCII name short.
  const unsigned char u = static_cast<unsigned char>(c);
  return u <= 0x20 || c == '/' || c == '>' || c == '<' || c == '=' || c == '"' || c == '\'' ||
         c == '&';
}

bool IsReferenceNameCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
}

}  // namespace

DidlRecoveringReader::DidlRecoveringReader(Handler* handler, const XmlPrefixFallback* fallbacks,
                                           size_t count)
    : handler_(handler), scope_(fallbacks, count) {}

void DidlRecoveringReader::Stop(XmlStatus reason) {
  // The first reason wins; a later call cannot replace it. done_ is what makes the reading loops
  // give up.
  if (status_ == XmlStatus::kOk) status_ = reason;
  done_ = true;
}

XmlStatus DidlRecoveringReader::Read(std::string_view text, const std::vector<Mark>& marks) {
  text_ = text;
  marks_ = &marks;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // The byte order mark is stepped over, not cut off, so the offsets in marks still count from the
  // start of the text given.
  if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) pos_ = kByteOrderMark.size();
  bool strayText = false;
  while (!AtEnd() && !done_) {
    if (open_.empty()) {
      // Before the document element: white space and markup only.
      ReportMarks();
      const char c = text_[pos_];
      if (c == '<') {
        ReadMarkup();
      } else {
        // However long the stray text is, it is reported once. Its bytes are skipped one at a time
        // until a '<' turns up.
        if (!IsXmlSpace(c) && !strayText) {
          strayText = true;
          Repair("text before the document element dropped");
        }
        ++pos_;
      }
      continue;
    }
    ReadText();
    if (!AtEnd() && !done_) ReadMarkup();
  }
  // After a stop the handler hears nothing more: elements still open get no EndElement.
  if (status_ != XmlStatus::kOk) return status_;
  FlushText();
  ReportMarks();
  // Reached with open elements only when the text ran out. Broken comes before the close, while
  // the element it concerns is still the handler's innermost.
  while (!open_.empty()) {
    if (open_.back().counted) handler_->Broken("the Result ends inside it");
    CloseInnermost();
  }
  return sawRoot_ ? XmlStatus::kOk : XmlStatus::kMalformed;
}

void DidlRecoveringReader::Repair(const char* what) {
  // Until StartElement is called, the handler's innermost element is still the parent, and an
  // immediate report would be charged to that one.
  if (inStartTag_) {
    deferred_.push_back(what);  // the element's own, once it is open
  } else {
    handler_->Repaired(what);
  }
}

void DidlRecoveringReader::ReportDeferred() {
  inStartTag_ = false;
  for (const char* what : deferred_) handler_->Repaired(what);
  deferred_.clear();
}

void DidlRecoveringReader::ReportMarks() {
  // nextMark_ only moves forward, so each mark is reported at most once. Marks inside skipped
  // markup, such as a comment, are caught up with at the next call, since their offsets are then
  // behind pos_.
  while (nextMark_ < marks_->size() && (*marks_)[nextMark_].first <= pos_) {
    Repair((*marks_)[nextMark_++].second);
  }
}

void DidlRecoveringReader::FlushText() {
  if (pending_.empty()) return;
  // Text inside markup that was ignored goes nowhere.
  if (!open_.empty() && open_.back().counted) handler_->Text(pending_);
  pending_.clear();
}

void DidlRecoveringReader::CloseInnermost() {
  // Must come before the pop: the text belongs to the element about to leave the stack.
  FlushText();
  const Open element = std::move(open_.back());
  open_.pop_back();
  if (!element.counted) return;
  // The name is resolved before Unwind because the element may itself have declared the prefix it
  // uses.
  handler_->EndElement(scope_.Resolve(element.name));
  // Once the element is popped, the stack size is its parent's depth. This holds because ignored
  // elements lie only above counted ones.
  scope_.Unwind(static_cast<int>(open_.size()));
  if (open_.empty()) done_ = true;  // the document element has closed: the rest is ignored
}

// Needs pos_ to be before the end, and always moves it on by at least one byte, which the calling
// loops rely on to finish.
void DidlRecoveringReader::ReadCharacter(std::string* out, bool attribute) {
  const char c = text_[pos_];
  const unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x80) {
    if (c == '\r') {
      // Line ends are normalized; white space in an attribute value becomes a space.
      *out += attribute ? ' ' : '\n';
      ++pos_;
      // "\r\n" counts as one line end, so it gives one newline, or one space in an attribute
      // value.
      if (!AtEnd() && text_[pos_] == '\n') ++pos_;
    } else if (c == '\n' || c == '\t') {
      *out += attribute ? ' ' : c;
      ++pos_;
    } else if (u < 0x20) {
      Repair("a control character dropped");
      ++pos_;
    } else {
      *out += c;
      ++pos_;
    }
    return;
  }
  const size_t length = XmlCharacterLength(text_.data() + pos_, text_.size() - pos_);
  // The length passed in reaches to the end of the whole text, so a cut character can never be
  // completed later and is treated as ill-formed.
  if (length == 0 || length == kCutCharacter) {
    // One U+FFFD for each ill-formed subsequence, or for a character XML does not allow.
    char32_t code;
    size_t covered = 1;
    DecodeUtf8(text_.substr(pos_), &code, &covered);
    Repair("a byte that is no character taken as U+FFFD");
    *out += kReplacement;
    pos_ += covered > 0 ? covered : 1;
    return;
  }
  out->append(text_.data() + pos_, length);
  pos_ += length;
}

bool DidlRecoveringReader::ReadReference(std::string* out, bool* dropped) {
  *dropped = false;
  size_t end = pos_ + 1;
  while (end < text_.size() && IsReferenceNameCharacter(text_[end])) ++end;
  // Nothing has been consumed yet, so the caller can take the '&' as text and read the name again
  // as ordinary characters.
  if (end >= text_.size() || text_[end] != ';') return false;
  const std::string_view name = text_.substr(pos_ + 1, end - pos_ - 1);
  char decoded[4];
  const size_t written = DecodeXmlReference(name, decoded);
  if (written == 0) {
    // With "&#1;" the reference is consumed and *dropped set, adding nothing to out. A name that
    // is no character reference leaves pos_ at the '&'.
    if (!IsCharacterReference(name)) return false;
    // A character XML does not allow, named by its number.
    *dropped = true;
  } else {
    // Appended directly, not through ReadCharacter, so a line feed written as "&#10;" in an
    // attribute value stays a line feed where a raw one becomes a space.
    out->append(decoded, written);
  }
  pos_ = end + 1;
  return true;
}

void DidlRecoveringReader::ReadText() {
  while (!AtEnd() && !done_) {
    ReportMarks();
    size_t stop = text_.size();
    if (nextMark_ < marks_->size() && (*marks_)[nextMark_].first < stop) {
      // Ends the run at the next mark so that it is reported in its place: with pos_ at 10, a mark
      // at 25 and plain text up to 40, 15 bytes are taken, the mark is reported, and the run goes
      // on.
      stop = (*marks_)[nextMark_].first;
    }
    const size_t run = PlainRun<true>(text_.data() + pos_, text_.data() + stop);
    pending_.append(text_.data() + pos_, run);
    pos_ += run;
    // The piece size is a threshold, not a cap: a run is appended whole before the check, so one
    // Text call can carry much more.
    if (pending_.size() >= kTextPiece) FlushText();
    if (pos_ >= stop) continue;
    const char c = text_[pos_];
    if (c == '<') return;
    if (c == '&') {
      bool dropped = false;
      if (ReadReference(&pending_, &dropped)) {
        if (dropped) Repair("a control character dropped");
      } else {
        Repair("a bare '&' taken as text");
        pending_ += '&';
        ++pos_;
      }
    } else if (c == ']') {
      if (text_.substr(pos_, 3) == "]]>") {
        Repair("\"]]>\" in text taken as text");
        pending_ += "]]>";
        pos_ += 3;
      } else {
        pending_ += ']';
        ++pos_;
      }
    } else {
      ReadCharacter(&pending_, false);
    }
  }
}

void DidlRecoveringReader::ReadMarkup() {
  const std::string_view rest = text_.substr(pos_);
  if (rest.size() < 2) {
    pos_ = text_.size();  // a '<' that the text ends with
    return;
  }
  const char second = rest[1];
  if (second == '/') {
    FlushText();
    ReadEndTag();
    return;
  }
  if (second == '?') {
    // A processing instruction (or the XML declaration): skipped.
    const size_t close = rest.find("?>", 2);
    pos_ = close == std::string_view::npos ? text_.size() : pos_ + close + 2;
    return;
  }
  if (second == '!') {
    constexpr std::string_view kComment = "<!--";
    constexpr std::string_view kCData = "<![CDATA[";
    if (rest.substr(0, kComment.size()) == kComment) {
      // Starting after the four opening characters keeps "<!-->" from counting as a complete
      // comment.
      const size_t close = rest.find("-->", kComment.size());
      pos_ = close == std::string_view::npos ? text_.size() : pos_ + close + 3;
      return;
    }
    if (rest.substr(0, kCData.size()) == kCData) {
      const size_t close = rest.find("]]>", kCData.size());
      const size_t end = close == std::string_view::npos ? text_.size() : pos_ + close;
      pos_ += kCData.size();
      if (open_.empty()) {
        Repair("a CDATA section outside the document element dropped");
        pos_ = end;
      }
      // Its text as it stands, but checked and with line ends normalized.
      while (pos_ < end && !done_) {
        ReportMarks();
        ReadCharacter(&pending_, false);
      }
      pos_ = close == std::string_view::npos ? text_.size() : end + 3;
      return;
    }
    // The text ends inside what may have been a comment or CDATA: nothing is declared.
    if (kComment.substr(0, rest.size()) == rest || kCData.substr(0, rest.size()) == rest) {
      pos_ = text_.size();
      return;
    }
    // A DOCTYPE or any other declaration: nothing is read from a text that declares.
    Stop(XmlStatus::kDoctype);
    return;
  }
  if (IsNameStart(second)) {
    // Text before the tag belongs to the parent and has to go out before ReadStartTag pushes the
    // new element.
    FlushText();
    ReadStartTag();
    return;
  }
  Repair("a bare '<' taken as text");
  pending_ += '<';
  ++pos_;
}

bool DidlRecoveringReader::ReadQuotedValue(std::string* value) {
  const char quote = text_[pos_++];
  while (!AtEnd()) {
    ReportMarks();
    const char c = text_[pos_];
    if (c == quote) {
      ++pos_;
      return true;
    }
    // pos_ stays on the '<', so the main loop reads it as the next markup. The caller drops the
    // unfinished attribute.
    if (c == '<') return false;  // markup cuts the tag
    if (c == '&') {
      bool dropped = false;
      if (ReadReference(value, &dropped)) {
        if (dropped) Repair("a control character dropped");
      } else {
        Repair("a bare '&' taken as text");
        *value += '&';
        ++pos_;
      }
      continue;
    }
    ReadCharacter(value, true);
  }
  return false;
}

void DidlRecoveringReader::ReadStartTag() {
  ++pos_;  // '<'
  inStartTag_ = true;
  const size_t nameStart = pos_;
  while (!AtEnd() && !EndsName(text_[pos_])) ++pos_;
  Open element{std::string(text_.substr(nameStart, pos_ - nameStart)), true};

  // Names and values, each followed by a NUL, as expat hands them over.
  std::string pairs;
  // Offsets and not pointers, because pairs may move as it grows. For id="1" x="2" they are 0, 3,
  // 5 and 7.
  std::vector<size_t> offsets;
  std::unordered_set<std::string> names;
  bool empty = false;
  bool cut = false;
  while (true) {
    while (!AtEnd() && IsXmlSpace(text_[pos_])) ++pos_;
    ReportMarks();
    if (AtEnd()) {
      cut = true;
      break;
    }
    const char c = text_[pos_];
    if (c == '>') {
      ++pos_;
      break;
    }
    if (c == '/') {
      if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
        pos_ += 2;
        empty = true;
        break;
      }
      Repair("a '/' inside a start tag dropped");
      ++pos_;
      continue;
    }
    if (c == '<') {
      cut = true;
      break;
    }
    const size_t attributeStart = pos_;
    while (!AtEnd() && !EndsName(text_[pos_])) ++pos_;
    // What can stand here is '=', '&', a quote or a control character; skipping one byte keeps the
    // loop moving.
    if (pos_ == attributeStart) {
      Repair("a character inside a start tag dropped");
      ++pos_;
      continue;
    }
    const std::string name(text_.substr(attributeStart, pos_ - attributeStart));
    while (!AtEnd() && IsXmlSpace(text_[pos_])) ++pos_;
    if (AtEnd() || text_[pos_] != '=') {
      // pos_ is already on whatever follows, so in <a checked id="1"> only "checked" is lost and
      // id is read next.
      Repair("an attribute without a value dropped");
      continue;
    }
    ++pos_;
    while (!AtEnd() && IsXmlSpace(text_[pos_])) ++pos_;
    if (AtEnd()) {
      cut = true;
      break;
    }
    std::string value;
    if (text_[pos_] == '"' || text_[pos_] == '\'') {
      if (!ReadQuotedValue(&value)) {
        cut = true;
        break;
      }
    } else {
      Repair("an attribute value without quotes");
      while (!AtEnd() && !IsXmlSpace(text_[pos_]) && text_[pos_] != '>' && text_[pos_] != '<') {
        if (text_[pos_] == '&') {
          bool dropped = false;
          if (!ReadReference(&value, &dropped)) {
            value += '&';
            ++pos_;
          }
          continue;
        }
        ReadCharacter(&value, true);
      }
    }
    // The first value wins. The check comes after the value has been read, so that pos_ is past
    // the repeated one.
    if (!names.insert(name).second) {
      Repair("a repeated attribute dropped");
      continue;
    }
    offsets.push_back(pairs.size());
    pairs += name;
    pairs += '\0';
    offsets.push_back(pairs.size());
    pairs += value;
    pairs += '\0';
  }

  // The innermost element the handler knows: a start tag that cannot be counted breaks it.
  const int depth = static_cast<int>(open_.size());
  const bool inIgnored = !open_.empty() && !open_.back().counted;
  if (inIgnored || depth + 1 > kMaxXmlDepth) {
    ReportDeferred();
    // Told only for the outermost ignored element; those inside it add no further report.
    if (!inIgnored) handler_->Broken("elements nested too deep");
    element.counted = false;
    // Ignored elements are stacked too, so that their end tags match them and not an outer element
    // of the same name.
    open_.push_back(std::move(element));
    if (empty) CloseInnermost();
    return;
  }
  std::vector<const char*> pointers;
  for (size_t offset : offsets) pointers.push_back(pairs.data() + offset);
  pointers.push_back(nullptr);
  if (!scope_.Declare(pointers.data(), depth + 1)) {
    // Clears away declarations made at the depth of the element that is now being ignored.
    scope_.Unwind(depth);
    ReportDeferred();
    handler_->Broken("too many namespace declarations");
    element.counted = false;
    open_.push_back(std::move(element));
    if (empty) CloseInnermost();
    return;
  }
  sawRoot_ = true;
  open_.push_back(std::move(element));
  handler_->StartElement(scope_.Resolve(open_.back().name), XmlAttributes(pointers.data()));
  // Only now is the element the handler's innermost, so the repairs held back from its tag are
  // charged to it.
  ReportDeferred();
  // The handler may have called Stop during the calls above.
  if (done_) return;
  // A cut element stays open, and what follows is read as its content until something closes it.
  if (cut) handler_->Broken("a start tag cut short");
  if (empty) CloseInnermost();
}

void DidlRecoveringReader::ReadEndTag() {
  pos_ += 2;  // "</"
  const size_t nameStart = pos_;
  while (!AtEnd() && !EndsName(text_[pos_])) ++pos_;
  const std::string_view name = text_.substr(nameStart, pos_ - nameStart);
  while (!AtEnd() && IsXmlSpace(text_[pos_])) ++pos_;
  if (!AtEnd() && text_[pos_] == '>') {
    ++pos_;
  } else if (!AtEnd() && text_[pos_] != '<') {
    Repair("an end tag with more in it");
    while (!AtEnd() && text_[pos_] != '>' && text_[pos_] != '<') ++pos_;
    if (!AtEnd() && text_[pos_] == '>') ++pos_;
  }
  size_t match = open_.size();
  // Searches from the innermost outward, comparing names as written, prefix included, so the
  // nearest of several equal names is closed.
  for (size_t i = open_.size(); i-- > 0;) {
    if (open_[i].name == name) {
      match = i;
      break;
    }
  }
  if (match == open_.size()) {
    Repair("an end tag that closes nothing dropped");
    return;
  }
  // Elements inside the one it closes were never closed themselves.
  while (open_.size() > match + 1) {
    // With item and title open, "</item>" reports title as broken and closes it; item then closes
    // normally below. Ignored elements are not reported, since the handler never heard of them.
    if (open_.back().counted) handler_->Broken("not closed");
    CloseInnermost();
  }
  CloseInnermost();
}

}  // namespace lumenhall
