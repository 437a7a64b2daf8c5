#include "upnp/content_directory/didl_fast_path.h"

#include <array>
#include <cstring>

#include "platform/ascii.h"
#include "upnp/xml/xml_characters.h"

namespace lumenhall {
namespace {

// Attributes of one start tag beyond this send the document to expat (duplicates are looked
// for among all pairs).
constexpr size_t kMaxAttributes = 32;
// Longest XML declaration read here.
constexpr size_t kMaxDeclaration = 256;
// Longest reference name read here ("#x10FFFF" and a few leading zeros).
constexpr size_t kMaxReference = 12;

// Name characters read here: 1 may start a name, 2 only follow.
constexpr std::array<unsigned char, 256> NameCharacters() {
  std::array<unsigned char, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = table[c - 'a' + 'A'] = 1;
  table['_'] = 1;
  for (int c = '0'; c <= '9'; ++c) table[c] = 2;
  table['.'] = table['-'] = 2;
  return table;
}
constexpr std::array<unsigned char, 256> kNameCharacters = NameCharacters();

// Bytes that end a run of an attribute value: both quotes, markup, references, white space
// other than the space (normalized), control characters and multi-byte sequences.
constexpr std::array<bool, 256> ValueStops() {
  std::array<bool, 256> stop{};
  for (size_t c = 0; c < stop.size(); ++c) stop[c] = c < 0x20 || c >= 0x80;
  stop['"'] = stop['\''] = stop['<'] = stop['&'] = true;
  return stop;
}
constexpr std::array<bool, 256> kValueStops = ValueStops();

// A name of ASCII letters, digits, '_', '.' and '-' with at most one colon between two parts
// that start with a letter or '_': its length, in *length. kMore when the text ends in it.
// The byte after it is for the caller to judge.
template <typename Step>
Step ScanName(const char* p, const char* end, size_t* length) {
  const char* q = p;
  if (q == end) return Step::kMore;
  if (kNameCharacters[static_cast<unsigned char>(*q)] != 1) return Step::kAside;
  bool colon = false;
  for (++q; q < end; ++q) {
    if (kNameCharacters[static_cast<unsigned char>(*q)] != 0) continue;
    if (*q != ':' || colon) break;
    colon = true;
    if (q + 1 == end) return Step::kMore;
    if (kNameCharacters[static_cast<unsigned char>(q[1])] != 1) return Step::kAside;
  }
  if (q == end) return Step::kMore;
  *length = static_cast<size_t>(q - p);
  return Step::kOk;
}

// The reference at p ('&'): decoded into out (4 bytes), its length in *written.
template <typename Step>
Step ScanReference(const char** at, const char* end, char* out, size_t* written) {
  const char* p = *at;
  const size_t left = static_cast<size_t>(end - p) - 1;
  const size_t window = left < kMaxReference + 1 ? left : kMaxReference + 1;
  const void* found = std::memchr(p + 1, ';', window);
  if (found == nullptr) return left < kMaxReference + 1 ? Step::kMore : Step::kAside;
  const char* semicolon = static_cast<const char*>(found);
  *written =
      DecodeXmlReference(std::string_view(p + 1, static_cast<size_t>(semicolon - p - 1)), out);
  if (*written == 0) return Step::kAside;
  *at = semicolon + 1;
  return Step::kOk;
}

// Whether every character from p to end is one XML allows (line ends are not normalized).
bool AllXmlCharacters(const char* p, const char* end) {
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++p;
      continue;
    }
    const size_t length = XmlCharacterLength(p, static_cast<size_t>(end - p));
    if (length == 0 || length == kCutCharacter) return false;
    p += length;
  }
  return true;
}

}  // namespace

DidlFastPath::DidlFastPath(Handler* handler, const XmlPrefixFallback* fallbacks, size_t count)
    : handler_(handler), scope_(fallbacks, count) {}

DidlFastPath::Outcome DidlFastPath::Feed(std::string_view text) {
  if (done_) return Outcome::kDone;
  if (carry_.empty()) {
    const Outcome outcome = Parse(text.data(), text.data() + text.size());
    if (outcome == Outcome::kMore) Keep(checkpoint_, text.data() + text.size());
    return outcome;
  }
  carry_.append(text.data(), text.size());
  // Small pieces wait until the kept text has doubled, so that it is not read again for each.
  if (carry_.size() < retryAt_) return Outcome::kMore;
  return ParseCarry();
}

DidlFastPath::Outcome DidlFastPath::Finish() {
  if (done_) return Outcome::kDone;
  if (carry_.size() > triedSize_) {
    const Outcome outcome = ParseCarry();
    if (outcome != Outcome::kMore) return outcome;
  }
  rest_ = carry_;
  return Outcome::kStepAside;
}

DidlFastPath::Outcome DidlFastPath::ParseCarry() {
  const Outcome outcome = Parse(carry_.data(), carry_.data() + carry_.size());
  if (outcome == Outcome::kMore) {
    const std::string kept(checkpoint_,
                           static_cast<size_t>(carry_.data() + carry_.size() - checkpoint_));
    Keep(kept.data(), kept.data() + kept.size());
  }
  return outcome;
}

void DidlFastPath::Keep(const char* from, const char* end) {
  carry_.assign(from, end);
  triedSize_ = carry_.size();
  retryAt_ = 2 * carry_.size();
}

DidlFastPath::Outcome DidlFastPath::Parse(const char* begin, const char* end) {
  const char* p = begin;
  checkpoint_ = begin;
  Step step = ParseContent(&p, end);
  if (step == Step::kOk) return Outcome::kDone;
  // Back to the last checkpoint: from there the next piece, or expat, goes on.
  handler_->Rewind();
  const int depth = root_.empty() ? 0 : 1;
  scope_.Unwind(depth);
  depth_ = depth;
  open_.clear();
  if (step == Step::kMore && static_cast<size_t>(end - checkpoint_) > kMaxFastPathCarry) {
    step = Step::kAside;
  }
  if (step == Step::kMore) return Outcome::kMore;
  rest_ = std::string_view(checkpoint_, static_cast<size_t>(end - checkpoint_));
  return Outcome::kStepAside;
}

// Reads until the document element closes (kOk) or the text ends.
DidlFastPath::Step DidlFastPath::ParseContent(const char** at, const char* end) {
  const char* p = *at;
  while (true) {
    if (depth_ == 0) {
      // Before the document element: white space and markup only.
      while (p < end && IsXmlSpace(*p)) ++p;
      if (p == end) return Step::kMore;
      if (*p != '<') return Step::kAside;
    } else {
      const Step step = ParseText(&p, end);
      if (step != Step::kOk) return step;
      if (depth_ == 1) {
        checkpoint_ = p;
        handler_->Checkpoint();
      }
    }
    const Step step = ParseMarkup(&p, end);
    if (step != Step::kOk) return step;
    if (stepAside_) return Step::kAside;
    if (done_) return Step::kOk;
    if (depth_ == 1) {
      checkpoint_ = p;
      handler_->Checkpoint();
    }
    *at = p;
  }
}

// Character data up to the next '<', handed on in runs.
DidlFastPath::Step DidlFastPath::ParseText(const char** at, const char* end) {
  const char* p = *at;
  const char* run = p;
  auto flush = [&]() {
    if (p > run) handler_->Text(std::string_view(run, static_cast<size_t>(p - run)));
  };
  while (true) {
    p += PlainRun<true>(p, end);
    if (p == end) {
      flush();
      return Step::kMore;
    }
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      const size_t length = XmlCharacterLength(p, static_cast<size_t>(end - p));
      if (length == kCutCharacter) {
        flush();
        return Step::kMore;
      }
      if (length == 0) return Step::kAside;
      p += length;
      continue;
    }
    if (c == '<') {
      flush();
      *at = p;
      return Step::kOk;
    }
    if (c == ']') {
      if (end - p < 3) {
        flush();
        return Step::kMore;
      }
      if (p[1] == ']' && p[2] == '>') return Step::kAside;
      ++p;
      continue;
    }
    flush();
    if (c == '&') {
      char decoded[4];
      size_t written = 0;
      const Step step = ScanReference<Step>(&p, end, decoded, &written);
      if (step != Step::kOk) return step;
      handler_->Text(std::string_view(decoded, written));
    } else if (c == '\r') {
      if (p + 1 == end) return Step::kMore;
      handler_->Text("\n");
      p += p[1] == '\n' ? 2 : 1;
    } else {
      return Step::kAside;  // a control character
    }
    run = p;
  }
}

// The markup at p ('<').
DidlFastPath::Step DidlFastPath::ParseMarkup(const char** p, const char* end) {
  if (end - *p < 2) return Step::kMore;
  switch ((*p)[1]) {
    case '/':
      return ParseEndTag(p, end);
    case '?':
      // Only the text's first bytes may be the XML declaration.
      return *p == checkpoint_ && depth_ == 0 && root_.empty() ? ParseDeclaration(p, end)
                                                               : ParsePi(p, end);
    case '!': {
      const std::string_view markup(*p, static_cast<size_t>(end - *p));
      constexpr std::string_view kComment = "<!--";
      constexpr std::string_view kCData = "<![CDATA[";
      if (markup.substr(0, kComment.size()) == kComment) return ParseComment(p, end);
      if (markup.substr(0, kCData.size()) == kCData) return ParseCData(p, end);
      // A DOCTYPE or anything else is for expat to judge.
      const bool cut =
          markup.size() < kCData.size() && (kComment.substr(0, markup.size()) == markup ||
                                            kCData.substr(0, markup.size()) == markup);
      return cut ? Step::kMore : Step::kAside;
    }
    default:
      return ParseStartTag(p, end);
  }
}

DidlFastPath::Step DidlFastPath::ParseStartTag(const char** at, const char* end) {
  const char* p = *at + 1;
  size_t length = 0;
  Step step = ScanName<Step>(p, end, &length);
  if (step != Step::kOk) return step;
  const std::string_view name(p, length);
  p += length;
  attributeText_.clear();
  attributeOffsets_.clear();
  attributeNames_.clear();
  bool empty = false;
  while (true) {
    bool space = false;
    while (p < end && IsXmlSpace(*p)) {
      ++p;
      space = true;
    }
    if (p == end) return Step::kMore;
    if (*p == '>') {
      ++p;
      break;
    }
    if (*p == '/') {
      if (p + 1 == end) return Step::kMore;
      if (p[1] != '>') return Step::kAside;
      p += 2;
      empty = true;
      break;
    }
    if (!space || attributeNames_.size() >= kMaxAttributes) return Step::kAside;
    step = ScanName<Step>(p, end, &length);
    if (step != Step::kOk) return step;
    const std::string_view attribute(p, length);
    for (const std::string_view& other : attributeNames_) {
      if (other == attribute) return Step::kAside;
    }
    p += length;
    while (p < end && IsXmlSpace(*p)) ++p;
    if (p == end) return Step::kMore;
    if (*p != '=') return Step::kAside;
    ++p;
    while (p < end && IsXmlSpace(*p)) ++p;
    if (p == end) return Step::kMore;
    const char quote = *p++;
    if (quote != '"' && quote != '\'') return Step::kAside;
    attributeNames_.push_back(attribute);
    attributeOffsets_.push_back(attributeText_.size());
    attributeText_.append(attribute.data(), attribute.size());
    attributeText_ += '\0';
    attributeOffsets_.push_back(attributeText_.size());
    step = ParseAttributeValue(&p, end, quote);
    if (step != Step::kOk) return step;
  }
  if (depth_ + 1 > kMaxXmlDepth) return Step::kAside;
  attributePairs_.clear();
  for (size_t offset : attributeOffsets_) attributePairs_.push_back(attributeText_.data() + offset);
  attributePairs_.push_back(nullptr);
  if (!scope_.Declare(attributePairs_.data(), depth_ + 1)) return Step::kAside;
  ++depth_;
  if (depth_ == 1) {
    root_.assign(name.data(), name.size());
    head_.assign(checkpoint_, static_cast<size_t>(p - checkpoint_));
  } else {
    open_.push_back(name);
  }
  handler_->StartElement(scope_.Resolve(name), XmlAttributes(attributePairs_.data()));
  if (depth_ == 1) checkpoint_ = p;  // the root's start tag is in head_
  if (empty) EndElement(name);
  *at = p;
  return Step::kOk;
}

// A quoted value, normalized as for an attribute without a declared type, appended with a NUL
// to attributeText_.
DidlFastPath::Step DidlFastPath::ParseAttributeValue(const char** at, const char* end, char quote) {
  const char* p = *at;
  while (true) {
    const char* run = p;
    while (p < end && !kValueStops[static_cast<unsigned char>(*p)]) ++p;
    attributeText_.append(run, static_cast<size_t>(p - run));
    if (p == end) return Step::kMore;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == static_cast<unsigned char>(quote)) {
      attributeText_ += '\0';
      *at = p + 1;
      return Step::kOk;
    }
    if (c == '"' || c == '\'') {
      attributeText_ += static_cast<char>(c);
      ++p;
    } else if (c == '&') {
      char decoded[4];
      size_t written = 0;
      const Step step = ScanReference<Step>(&p, end, decoded, &written);
      if (step != Step::kOk) return step;
      attributeText_.append(decoded, written);
    } else if (c == '\t' || c == '\n') {
      attributeText_ += ' ';
      ++p;
    } else if (c == '\r') {
      if (p + 1 == end) return Step::kMore;
      attributeText_ += ' ';
      p += p[1] == '\n' ? 2 : 1;
    } else if (c >= 0x80) {
      const size_t length = XmlCharacterLength(p, static_cast<size_t>(end - p));
      if (length == kCutCharacter) return Step::kMore;
      if (length == 0) return Step::kAside;
      attributeText_.append(p, length);
      p += length;
    } else {
      return Step::kAside;  // '<' or a control character
    }
  }
}

DidlFastPath::Step DidlFastPath::ParseEndTag(const char** at, const char* end) {
  if (depth_ == 0) return Step::kAside;
  const char* p = *at + 2;
  size_t length = 0;
  const Step step = ScanName<Step>(p, end, &length);
  if (step != Step::kOk) return step;
  const std::string_view name(p, length);
  if (name != (depth_ == 1 ? std::string_view(root_) : open_.back())) return Step::kAside;
  p += length;
  while (p < end && IsXmlSpace(*p)) ++p;
  if (p == end) return Step::kMore;
  if (*p != '>') return Step::kAside;
  EndElement(name);
  *at = p + 1;
  return Step::kOk;
}

void DidlFastPath::EndElement(std::string_view qualified) {
  handler_->EndElement(scope_.Resolve(qualified));
  scope_.Unwind(depth_ - 1);
  if (--depth_ == 0) {
    done_ = true;
  } else {
    open_.pop_back();
  }
}

// A comment: no "--" inside, only characters XML allows.
DidlFastPath::Step DidlFastPath::ParseComment(const char** at, const char* end) {
  const char* const content = *at + 4;
  const char* p = content;
  while (true) {
    const void* found = std::memchr(p, '-', static_cast<size_t>(end - p));
    if (found == nullptr) return Step::kMore;
    const char* dash = static_cast<const char*>(found);
    if (end - dash < 3) return Step::kMore;
    if (dash[1] == '-') {
      if (dash[2] != '>' || !AllXmlCharacters(content, dash)) return Step::kAside;
      *at = dash + 3;
      return Step::kOk;
    }
    p = dash + 1;
  }
}

// A CDATA section inside the document element: its text, checked, with line ends normalized.
DidlFastPath::Step DidlFastPath::ParseCData(const char** at, const char* end) {
  if (depth_ == 0) return Step::kAside;
  const char* p = *at + 9;
  const std::string_view rest(p, static_cast<size_t>(end - p));
  const size_t close = rest.find("]]>");
  if (close == std::string_view::npos) return Step::kMore;
  const char* const stop = p + close;
  if (!AllXmlCharacters(p, stop)) return Step::kAside;
  while (p < stop) {
    const void* found = std::memchr(p, '\r', static_cast<size_t>(stop - p));
    const char* cr = found == nullptr ? stop : static_cast<const char*>(found);
    if (cr > p) handler_->Text(std::string_view(p, static_cast<size_t>(cr - p)));
    if (cr == stop) break;
    handler_->Text("\n");
    p = cr + 1;
    if (p < stop && *p == '\n') ++p;
  }
  *at = stop + 3;
  return Step::kOk;
}

// The XML declaration in its usual forms: version 1.0, an encoding name (which expat, told
// the text is UTF-8, does not use), standalone; anything else goes to expat.
DidlFastPath::Step DidlFastPath::ParseDeclaration(const char** at, const char* end) {
  const std::string_view text(*at, static_cast<size_t>(end - *at));
  const size_t close = text.find("?>");
  if (close == std::string_view::npos) {
    return text.size() < kMaxDeclaration ? Step::kMore : Step::kAside;
  }
  constexpr std::string_view kStart = "<?xml";
  if (text.substr(0, kStart.size()) != kStart) return ParsePi(at, end);
  std::string_view rest = text.substr(kStart.size(), close - kStart.size());
  if (rest.empty() || !IsXmlSpace(rest.front())) return ParsePi(at, end);  // <?xml-stylesheet
  // Takes `S name Eq quoted-value` from the front of rest.
  auto pseudoAttribute = [&rest](std::string_view name, std::string_view* value) {
    const std::string_view before = rest;
    const std::string_view trimmed = TrimSpace(rest);
    if (trimmed.size() == rest.size() || trimmed.substr(0, name.size()) != name) return false;
    rest = TrimSpace(trimmed.substr(name.size()));
    if (rest.empty() || rest.front() != '=') return (rest = before, false);
    rest = TrimSpace(rest.substr(1));
    const char quote = rest.empty() ? 0 : rest.front();
    const size_t closing = quote == '"' || quote == '\'' ? rest.find(quote, 1) : rest.npos;
    if (closing == rest.npos) return (rest = before, false);
    *value = rest.substr(1, closing - 1);
    rest.remove_prefix(closing + 1);
    return true;
  };
  std::string_view value;
  if (!pseudoAttribute("version", &value) || value != "1.0") return Step::kAside;
  if (pseudoAttribute("encoding", &value)) {
    // A letter, then letters, digits, '.', '_' and '-'.
    if (value.empty() || kNameCharacters[static_cast<unsigned char>(value.front())] != 1 ||
        value.front() == '_') {
      return Step::kAside;
    }
    for (char c : value) {
      if (kNameCharacters[static_cast<unsigned char>(c)] == 0) return Step::kAside;
    }
  }
  if (pseudoAttribute("standalone", &value) && value != "yes" && value != "no") {
    return Step::kAside;
  }
  if (!TrimSpace(rest).empty()) return Step::kAside;
  *at += close + 2;
  return Step::kOk;
}

// A processing instruction whose target is not reserved (xml and the like go to expat).
DidlFastPath::Step DidlFastPath::ParsePi(const char** at, const char* end) {
  const char* p = *at + 2;
  size_t length = 0;
  const Step step = ScanName<Step>(p, end, &length);
  if (step != Step::kOk) return step;
  if (length >= 3 && EqualsIgnoreCase(std::string_view(p, 3), "xml")) return Step::kAside;
  p += length;
  if (p == end) return Step::kMore;
  if (!IsXmlSpace(*p) && *p != '?') return Step::kAside;
  const std::string_view rest(p, static_cast<size_t>(end - p));
  const size_t close = rest.find("?>");
  if (close == std::string_view::npos) return Step::kMore;
  if (!IsXmlSpace(*p) && close != 0) return Step::kAside;
  if (!AllXmlCharacters(p, p + close)) return Step::kAside;
  *at = p + close + 2;
  return Step::kOk;
}

}  // namespace lumenhall
