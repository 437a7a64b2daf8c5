/*
 * Feeds a document to expat piece by piece and passes its events to an XmlHandler with namespaces
 * resolved. Feed, ParsePending and Finish go through Parse; from inside it expat calls the static
 * callbacks, which find their parser through the user data. They share status_, which keeps the
 * first failure, and done_, set when the document element closes. depth_ ties each namespace
 * declaration to its element, so OnStart declares before it resolves and OnEnd unwinds last.
 */
#include "upnp/xml/xml_parser.h"

#include <expat.h>

#include <cstring>

namespace lumenhall {
namespace {

constexpr std::string_view kXmlnsAttribute = "xmlns";

// expat copies every piece into a buffer of its own before parsing it: large inputs are handed
// over in pieces of this size, so that the copy stays small and in cache.
constexpr size_t kMaxPiece = 64 * 1024;

}  // namespace

const char* XmlStatusText(XmlStatus status) {
  switch (status) {
    case XmlStatus::kOk:
      return "";
    case XmlStatus::kMalformed:
      return "not well-formed XML";
    case XmlStatus::kDoctype:
      return "a DOCTYPE is refused";
    case XmlStatus::kTooDeep:
      return "nested too deep";
    case XmlStatus::kTooLarge:
      return "beyond a limit";
    case XmlStatus::kInvalid:
      // Leaves the switch for the text below, which also serves a value outside the enumerators.
      break;
  }
  return "not what was expected";
}

const char* XmlAttributes::Find(std::string_view name) const {
  for (const char** pair = pairs_; pair[0] != nullptr; pair += 2) {
    // `name` need not end in a null, so its length bounds the comparison; the null check then
    // rejects longer names: "id" matches the start of "idx", but the next character is 'x'.
    if (std::strncmp(pair[0], name.data(), name.size()) == 0 && pair[0][name.size()] == '\0') {
      return pair[1];
    }
  }
  return nullptr;
}

XmlParser::XmlParser(XmlHandler* handler, const XmlPrefixFallback* fallbacks, size_t count,
                     const char* encoding)
    : parser_(XML_ParserCreate(encoding)), handler_(handler), scope_(fallbacks, count) {
  if (parser_ == nullptr) {
    // With a failure set from the start, Feed, ParsePending and Finish return before they touch
    // the null parser.
    status_ = XmlStatus::kMalformed;
    return;
  }
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XmlParser::OnStart, &XmlParser::OnEnd);
  XML_SetCharacterDataHandler(parser_, &XmlParser::OnText);
  XML_SetStartDoctypeDeclHandler(parser_, &XmlParser::OnDoctype);
  XML_SetEntityDeclHandler(parser_, &XmlParser::OnEntity);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlParser::~XmlParser() {
  if (parser_ != nullptr) XML_ParserFree(parser_);
}

XmlStatus XmlParser::Parse(const char* data, size_t size, bool final) {
  // The body runs at least once because Finish and ParsePending pass an empty piece that expat
  // must still see. 150000 bytes go over as 65536, 65536 and 18928.
  do {
    const size_t piece = size < kMaxPiece ? size : kMaxPiece;
    size -= piece;
    // Expat may be told of the end only with the last piece, or it would take the document as
    // ending early.
    const bool last = final && size == 0;
    if (XML_Parse(parser_, data, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      // A stop after the document element closed is the normal end; a handler's stop set
      // status_ already; anything else is expat's own finding.
      if (!done_ && status_ == XmlStatus::kOk) status_ = XmlStatus::kMalformed;
      break;
    }
    data += piece;
  } while (size > 0 && status_ == XmlStatus::kOk && !done_);
  return status_;
}

XmlStatus XmlParser::Feed(const char* data, size_t size) {
  if (status_ != XmlStatus::kOk || done_ || size == 0) return status_;
  return Parse(data, size, false);
}

XmlStatus XmlParser::ParsePending() {
  if (status_ != XmlStatus::kOk || done_) return status_;
#if defined(LUMENHALL_EXPAT_REPARSE_DEFERRAL)
  // Without the deferral, an empty piece parses whatever is complete.
  XML_SetReparseDeferralEnabled(parser_, XML_FALSE);
  Parse("", 0, false);
  // Switched on again so that later small pieces are deferred as before.
  XML_SetReparseDeferralEnabled(parser_, XML_TRUE);
#endif
  return status_;
}

XmlStatus XmlParser::Finish() {
  if (status_ == XmlStatus::kOk && !done_) Parse("", 0, true);
  // Even when expat accepts the end, the document counts only if its element has closed.
  if (status_ == XmlStatus::kOk && !done_) status_ = XmlStatus::kMalformed;
  return status_;
}

uint64_t XmlParser::EventEnd() const {
  if (parser_ == nullptr) return 0;
  const XML_Index index = XML_GetCurrentByteIndex(parser_);
  const int count = XML_GetCurrentByteCount(parser_);
  // An event at offset 10 with 5 bytes of markup ends at 15; without a byte count no end can be
  // given.
  if (index < 0 || count <= 0) return 0;
  return static_cast<uint64_t>(index) + static_cast<uint64_t>(count);
}

void XmlParser::Stop(XmlStatus reason) {
  // The first reason stays; Parse then sees expat's error with status_ already set and does not
  // turn it into kMalformed.
  if (status_ == XmlStatus::kOk) status_ = reason;
  if (parser_ != nullptr) XML_StopParser(parser_, XML_FALSE);
}

bool XmlNamespaceScope::Declare(const char** attributes, int depth) {
  for (const char** pair = attributes; pair[0] != nullptr; pair += 2) {
    if (std::strncmp(pair[0], "xmlns", kXmlnsAttribute.size()) != 0) continue;
    const std::string_view attribute = pair[0];
    // Checked before adding: the 128th declaration in scope is taken, the next one refused.
    if (bindings_.size() >= kMaxXmlNamespaces) return false;
    if (attribute.size() == kXmlnsAttribute.size()) {
      bindings_.push_back(Binding{std::string(), pair[1], depth});
    } else if (attribute[kXmlnsAttribute.size()] == ':') {
      bindings_.push_back(
          Binding{std::string(attribute.substr(kXmlnsAttribute.size() + 1)), pair[1], depth});
    }
  }
  return true;
}

// Declarations are added as elements open, so the deepest stand at the back and popping from there
// is enough.
void XmlNamespaceScope::Unwind(int depth) {
  while (!bindings_.empty() && bindings_.back().depth > depth) bindings_.pop_back();
}

XmlName XmlNamespaceScope::Resolve(std::string_view qualified) const {
  const size_t colon = qualified.find(':');
  // "dc:title" splits into "dc" and "title"; a name without a colon keeps an empty prefix, which
  // matches a default namespace.
  std::string_view prefix;
  XmlName name;
  name.local = qualified;
  if (colon != std::string_view::npos) {
    prefix = qualified.substr(0, colon);
    name.local = qualified.substr(colon + 1);
  }
  // Searched from the back, so that an inner declaration hides an outer one. A declared empty
  // namespace matches as well, and keeps the fallback table from being asked.
  for (auto binding = bindings_.rbegin(); binding != bindings_.rend(); ++binding) {
    if (binding->prefix == prefix) {
      name.uri = binding->uri;
      return name;
    }
  }
  for (size_t i = 0; i < fallbackCount_; ++i) {
    if (prefix == fallbacks_[i].prefix) {
      name.uri = fallbacks_[i].uri;
      return name;
    }
  }
  return name;
}

void XmlParser::OnStart(void* data, const char* qualified, const char** attributes) {
  XmlParser* self = static_cast<XmlParser*>(data);
  // Expat may still report an event after a stop, such as the end of an empty element; this keeps
  // it from the handler.
  if (self->done_ || self->status_ != XmlStatus::kOk) return;
  // Counted before the test, so 64 nested elements pass and the 65th stops the parse.
  if (++self->depth_ > kMaxXmlDepth) {
    self->Stop(XmlStatus::kTooDeep);
    return;
  }
  self->started_ = true;
  // Before Resolve, because an element may use a prefix that it declares itself.
  if (!self->scope_.Declare(attributes, self->depth_)) {
    self->Stop(XmlStatus::kTooLarge);
    return;
  }
  const XmlName name = self->scope_.Resolve(qualified);
  self->handler_->StartElement(name, XmlAttributes(attributes));
}

void XmlParser::OnEnd(void* data, const char* qualified) {
  XmlParser* self = static_cast<XmlParser*>(data);
  if (self->done_ || self->status_ != XmlStatus::kOk) return;
  const XmlName name = self->scope_.Resolve(qualified);
  self->handler_->EndElement(name);
  // Only after the handler has returned, since name.uri may point into a binding dropped here;
  // depth() also gives the handler the same value as at the start tag.
  self->scope_.Unwind(self->depth_ - 1);
  if (--self->depth_ == 0 && self->status_ == XmlStatus::kOk) {
    // Set before the stop, so that Parse takes expat's resulting error as the normal end. A
    // failure the handler set in its last EndElement goes first.
    self->done_ = true;
    XML_StopParser(self->parser_, XML_FALSE);
  }
}

void XmlParser::OnText(void* data, const char* text, int length) {
  XmlParser* self = static_cast<XmlParser*>(data);
  if (self->done_ || self->status_ != XmlStatus::kOk) return;
  // The text has no terminating null and lasts only for this call, so a handler must copy what it
  // keeps.
  self->handler_->Text(std::string_view(text, static_cast<size_t>(length)));
}

void XmlParser::OnDoctype(void* data, const char*, const char*, const char*, int) {
  static_cast<XmlParser*>(data)->Stop(XmlStatus::kDoctype);
}

void XmlParser::OnEntity(void* data, const char*, int, const char*, int, const char*, const char*,
                         const char*, const char*) {
  // Entity declarations occur only within a DOCTYPE, hence the same status.
  static_cast<XmlParser*>(data)->Stop(XmlStatus::kDoctype);
}

}  // namespace lumenhall
