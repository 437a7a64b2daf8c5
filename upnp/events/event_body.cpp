/*
 * Turns the XML of a NOTIFY body or a GetSystemUpdateID answer into plain values, and builds the
 * request for the latter. Each parse function makes a handler and a parser over it, binds the two,
 * feeds the whole body in one call and then finishes. The handlers keep no element tree: they pick
 * out text by depth and name as the callbacks arrive. Values reach the caller only after the
 * parser has ended with kOk, so a refused body yields none.
 */
#include "upnp/events/event_body.h"

#include <set>

#include "platform/ascii.h"

namespace lumenhall {

namespace {

constexpr char kEventNamespace[] = "urn:schemas-upnp-org:event-1-0";
constexpr char kSoapNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";

// Some servers leave the event prefix undeclared.
const XmlPrefixFallback kEventPrefixes[] = {{"e", kEventNamespace}};
const XmlPrefixFallback kSoapPrefixes[] = {{"s", kSoapNamespace}};

// Reads the text of elements at a chosen depth by name.
class PropertySetReader final : public XmlHandler {
 public:
  // The parser that calls this reader, for its depth and to stop it.
  void Bind(XmlParser* parser) { parser_ = parser; }

  void StartElement(const XmlName& name, const XmlAttributes&) override {
    int depth = parser_->depth();  // 1 for the document element
    if (depth == 1) {
      if (name.uri != kEventNamespace || name.local != "propertyset") {
        parser_->Stop(XmlStatus::kMalformed);
      }
      return;
    }
    if (depth == 2) {
      inProperty_ = name.uri == kEventNamespace && name.local == "property";
      return;
    }
    // Markup nested inside the variable leaves reading_ on, so the text of deeper elements is
    // joined to the value until the end tag at depth 3.
    if (depth == 3 && inProperty_) {
      variable_ = std::string(name.local);
      text_.clear();
      reading_ = true;
    }
  }

  void EndElement(const XmlName&) override {
    int depth = parser_->depth();
    if (depth == 3 && reading_) {
      reading_ = false;
      Take();
    }
  }

  void Text(std::string_view text) override {
    if (!reading_) return;
    // One value may arrive in several pieces, so the limit counts what is already held.
    if (text_.size() + text.size() > kMaxEventBodyBytes) {
      parser_->Stop(XmlStatus::kTooLarge);
      return;
    }
    text_.append(text);
  }

  ContentEventBody body;

 private:
  void Take() {
    if (variable_ == "SystemUpdateID") {
      if (!ParseUnsigned32(text_, &body.systemUpdateId)) {
        parser_->Stop(XmlStatus::kMalformed);
        return;
      }
      body.hasSystemUpdateId = true;
    } else if (variable_ == "ContainerUpdateIDs") {
      body.hasContainerUpdateIds = true;
      // A variable repeated in one body replaces the earlier value instead of adding to it.
      body.containers.clear();
      body.tooManyContainers =
          !SplitContainerUpdateIds(text_, kMaxNamedContainers, &body.containers);
    }
  }

  XmlParser* parser_ = nullptr;
  bool inProperty_ = false;
  bool reading_ = false;
  std::string variable_;
  std::string text_;
};

// Finds the text of the first element named `wanted` (any namespace) at depth 4 of a SOAP
// answer (Envelope, Body, the response, then its argument), and notes a Fault.
class UpdateIdAnswerReader final : public XmlHandler {
 public:
  void Bind(XmlParser* parser) { parser_ = parser; }

  void StartElement(const XmlName& name, const XmlAttributes&) override {
    int depth = parser_->depth();
    if (depth == 1 && (name.uri != kSoapNamespace || name.local != "Envelope")) {
      parser_->Stop(XmlStatus::kMalformed);
    }
    if (depth == 3 && name.local == "Fault") fault = true;
    // Only the first Id counts, since found stays true after its end tag.
    if (depth == 4 && name.local == "Id" && !found) {
      reading_ = true;
      text_.clear();
    }
  }
  void EndElement(const XmlName&) override {
    if (reading_ && parser_->depth() == 4) {
      reading_ = false;
      found = true;
    }
  }
  void Text(std::string_view text) override {
    if (!reading_) return;
    // The largest 32-bit number has ten digits; the rest of the 64 bytes leaves room for white
    // space, which ParseUnsigned32 trims.
    if (text_.size() + text.size() > 64) {
      parser_->Stop(XmlStatus::kTooLarge);
      return;
    }
    text_.append(text);
  }

  bool fault = false;
  bool found = false;
  const std::string& text() const { return text_; }

 private:
  XmlParser* parser_ = nullptr;
  bool reading_ = false;
  std::string text_;
};

}  // namespace

bool ParseUnsigned32(std::string_view text, uint32_t* value) {
  uint64_t number = 0;
  // The bound keeps the cast below lossless: 4294967295 passes, 4294967296 fails and leaves *value
  // as it was.
  if (!ParseDecimal(TrimSpace(text), 0xffffffffu, &number)) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

bool SplitContainerUpdateIds(std::string_view value, size_t limit, std::vector<std::string>* ids) {
  ids->clear();
  std::set<std::string> seen;
  std::string field;
  bool isId = true;  // fields alternate: id, update id, id, ...
  auto take = [&]() {
    // An empty or repeated id is skipped, but isId still flips, so the fields after it keep their
    // roles: "a,1,a,2,b,3" gives a and b.
    if (isId && !field.empty() && seen.insert(field).second) ids->push_back(field);
    isId = !isId;
    field.clear();
    return ids->size() <= limit;
  };
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // The character after a backslash is taken literally, so "x\,y,5" names the single container
    // "x,y". A backslash at the very end has nothing to escape and is kept.
    if (c == '\\' && i + 1 < value.size()) {
      field.push_back(value[++i]);
    } else if (c == ',') {
      if (!take()) break;
    } else {
      field.push_back(c);
    }
  }
  // The last field has no comma after it and is taken here. After a break the size is already past
  // the limit, so take() is not called again.
  bool within = ids->size() <= limit && (field.empty() || take());
  if (!within) {
    ids->clear();
    return false;
  }
  return true;
}

XmlStatus ParseContentEventBody(std::string_view body, ContentEventBody* out) {
  *out = ContentEventBody();
  if (body.size() > kMaxEventBodyBytes) return XmlStatus::kTooLarge;
  PropertySetReader reader;
  XmlParser parser(&reader, kEventPrefixes, 1);
  // The handler asks the parser for its depth in the first callback, so this must come before
  // Feed.
  reader.Bind(&parser);
  XmlStatus status = parser.Feed(body.data(), body.size());
  if (status == XmlStatus::kOk) status = parser.Finish();
  if (status == XmlStatus::kOk) *out = std::move(reader.body);
  return status;
}

std::string BuildGetSystemUpdateIdBody(const std::string& serviceType) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
         "<u:GetSystemUpdateID xmlns:u=\"" +
         serviceType + "\"></u:GetSystemUpdateID></s:Body></s:Envelope>\r\n";
}

std::string GetSystemUpdateIdAction(const std::string& serviceType) {
  // The quotation marks are part of the header's value.
  return "\"" + serviceType + "#GetSystemUpdateID\"";
}

bool ParseGetSystemUpdateIdAnswer(std::string_view body, uint32_t* id) {
  if (body.size() > kMaxUpdateIdAnswerBytes) return false;
  UpdateIdAnswerReader reader;
  XmlParser parser(&reader, kSoapPrefixes, 1);
  reader.Bind(&parser);
  XmlStatus status = parser.Feed(body.data(), body.size());
  if (status == XmlStatus::kOk) status = parser.Finish();
  // A well-formed answer can still be a Fault or lack the Id, so kOk alone is not enough.
  if (status != XmlStatus::kOk || reader.fault || !reader.found) return false;
  return ParseUnsigned32(reader.text(), id);
}

}  // namespace lumenhall
