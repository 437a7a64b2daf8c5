#include "upnp/content_directory/didl_lite.h"

#include <cstring>

#include "platform/ascii.h"
#include "upnp/content_directory/media_class.h"

namespace lumenhall {
namespace {

constexpr std::string_view kDidlNamespace = "urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/";
constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kUpnpNamespace = "urn:schemas-upnp-org:metadata-1-0/upnp/";

// Prefixes that servers use without declaring them, and a DIDL-Lite root without xmlns.
constexpr XmlPrefixFallback kDidlFallbacks[] = {
    {"", "urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"upnp", "urn:schemas-upnp-org:metadata-1-0/upnp/"},
    {"dlna", "urn:schemas-dlna-org:metadata-1-0/"},
};

constexpr size_t kNoObject = static_cast<size_t>(-1);

bool Is(const XmlName& name, std::string_view uri, std::string_view local) {
  return name.local == local && name.uri == uri;
}

// Texts longer than kMaxContentField are kept empty rather than cut.
void AssignText(const char* value, std::string* field) {
  const std::string_view text(value);
  if (text.size() <= kMaxContentField) field->assign(text.data(), text.size());
}

bool IsTrue(const char* value) {
  const std::string_view text = TrimSpace(value);
  return text == "1" || EqualsIgnoreCase(text, "true");
}

// A non-negative decimal number (white space around it allowed), else -1.
int64_t ParseSize(const char* value, int64_t limit) {
  uint64_t number = 0;
  if (!ParseDecimal(TrimSpace(value), static_cast<uint64_t>(limit), &number)) return -1;
  return static_cast<int64_t>(number);
}

constexpr size_t kDidlFallbackCount = sizeof(kDidlFallbacks) / sizeof(kDidlFallbacks[0]);

}  // namespace

DidlLiteParser::DidlLiteParser(std::vector<ContentObject>* objects, DidlReading reading)
    : objects_(objects), firstObject_(objects->size()) {
  if (reading == DidlReading::kFastPath) {
    fast_.reset(new DidlFastPath(this, kDidlFallbacks, kDidlFallbackCount));
  } else {
    expat_.reset(new XmlParser(this, kDidlFallbacks, kDidlFallbackCount, "UTF-8"));
  }
  mark_.objects = firstObject_;
}

DidlLiteParser::~DidlLiteParser() = default;

XmlStatus DidlLiteParser::Feed(std::string_view text) {
  if (!sawText_) {
    while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
    if (text.empty()) return XmlStatus::kOk;
    sawText_ = true;
  }
  if (fast_ != nullptr) {
    return fast_->Feed(text) == DidlFastPath::Outcome::kStepAside ? StepAside() : XmlStatus::kOk;
  }
  return expat_->Feed(text.data(), text.size());
}

XmlStatus DidlLiteParser::Finish() {
  if (fast_ != nullptr) {
    if (fast_->Finish() == DidlFastPath::Outcome::kDone) return XmlStatus::kOk;
    const XmlStatus status = StepAside();
    if (status != XmlStatus::kOk) return status;
  }
  return expat_->Finish();
}

XmlStatus DidlLiteParser::StepAside() {
  // Everything since the mark is read again, the document element's start tag first.
  const std::string head(fast_->head());
  depth_ = 0;
  sawRoot_ = false;
  expat_.reset(new XmlParser(this, kDidlFallbacks, kDidlFallbackCount, "UTF-8"));
  XmlStatus status = expat_->Feed(head.data(), head.size());
  const std::string_view rest = fast_->rest();
  if (status == XmlStatus::kOk) status = expat_->Feed(rest.data(), rest.size());
  fast_.reset();
  return status;
}

void DidlLiteParser::Checkpoint() {
  mark_.objects = objects_->size();
  mark_.resources = resources_;
  mark_.depth = depth_;
  mark_.sawRoot = sawRoot_;
}

void DidlLiteParser::Rewind() {
  objects_->resize(mark_.objects);
  resources_ = mark_.resources;
  depth_ = mark_.depth;
  sawRoot_ = mark_.sawRoot;
  open_.clear();
  field_ = Field::kNone;
  target_ = nullptr;
}

void DidlLiteParser::Refuse() {
  if (expat_ != nullptr) {
    expat_->Stop(XmlStatus::kInvalid);
  } else {
    fast_->StepAside();
  }
}

void DidlLiteParser::StartElement(const XmlName& name, const XmlAttributes& attributes) {
  const int depth = ++depth_;
  if (!sawRoot_) {
    sawRoot_ = true;
    if (!Is(name, kDidlNamespace, "DIDL-Lite")) Refuse();
    return;
  }
  if (field_ != Field::kNone) return;  // markup inside a field: its text still counts

  if (name.uri == kDidlNamespace && (name.local == "item" || name.local == "container")) {
    if (objects_->size() - firstObject_ >= kMaxContentObjects) {
      open_.emplace_back(kNoObject, depth);
      return;
    }
    open_.emplace_back(objects_->size(), depth);
    objects_->emplace_back();
    ContentObject& object = objects_->back();
    object.isContainer = name.local == "container";
    for (const char** pair = attributes.pairs(); pair[0] != nullptr; pair += 2) {
      const char* attribute = pair[0];
      if (std::strcmp(attribute, "id") == 0) {
        AssignText(pair[1], &object.id);
      } else if (std::strcmp(attribute, "parentID") == 0) {
        AssignText(pair[1], &object.parentID);
      } else if (std::strcmp(attribute, "refID") == 0) {
        AssignText(pair[1], &object.refID);
      } else if (std::strcmp(attribute, "restricted") == 0) {
        object.restricted = IsTrue(pair[1]);
      } else if (std::strcmp(attribute, "searchable") == 0) {
        object.searchable = IsTrue(pair[1]);
      } else if (std::strcmp(attribute, "childCount") == 0) {
        object.childCount = static_cast<int32_t>(ParseSize(pair[1], INT32_MAX));
      }
    }
    return;
  }

  if (open_.empty() || open_.back().first == kNoObject || depth != open_.back().second + 1) return;
  ContentObject& object = (*objects_)[open_.back().first];
  Field field = Field::kNone;
  if (name.uri == kDcNamespace) {
    if (name.local == "title" && object.title.empty()) {
      field = Field::kTitle;
    } else if (name.local == "creator" && object.creator.empty()) {
      field = Field::kCreator;
    }
  } else if (name.uri == kUpnpNamespace) {
    if (name.local == "class" && object.mediaClass == 0) {
      field = Field::kClass;
    } else if (name.local == "artist" && object.artist.empty()) {
      field = Field::kArtist;
    }
  } else if (name.uri == kDidlNamespace && name.local == "res") {
    if (object.resources.size() >= kMaxResourcesPerObject || resources_ >= kMaxContentResources) {
      return;
    }
    ++resources_;
    object.resources.emplace_back();
    ContentResource& resource = object.resources.back();
    for (const char** pair = attributes.pairs(); pair[0] != nullptr; pair += 2) {
      const char* attribute = pair[0];
      if (std::strcmp(attribute, "protocolInfo") == 0) {
        AssignText(pair[1], &resource.protocolInfo);
      } else if (std::strcmp(attribute, "size") == 0) {
        resource.size = ParseSize(pair[1], INT64_MAX);
      } else if (std::strcmp(attribute, "duration") == 0) {
        AssignText(pair[1], &resource.duration);
      } else if (std::strcmp(attribute, "resolution") == 0) {
        AssignText(pair[1], &resource.resolution);
      } else if (std::strcmp(attribute, "bitrate") == 0) {
        AssignText(pair[1], &resource.bitrate);
      } else if (std::strcmp(attribute, "colorDepth") == 0) {
        AssignText(pair[1], &resource.colorDepth);
      }
    }
    field = Field::kResource;
  }
  if (field == Field::kNone) return;
  field_ = field;
  fieldDepth_ = depth;
  fieldTooLong_ = false;
  // Text goes straight into the record; only the class text needs a copy of its own.
  switch (field) {
    case Field::kTitle:
      target_ = &object.title;
      break;
    case Field::kCreator:
      target_ = &object.creator;
      break;
    case Field::kArtist:
      target_ = &object.artist;
      break;
    case Field::kResource:
      target_ = &object.resources.back().URI;
      break;
    default:
      text_.clear();
      target_ = &text_;
  }
}

void DidlLiteParser::EndElement(const XmlName&) {
  const int depth = depth_--;
  if (field_ != Field::kNone) {
    if (depth != fieldDepth_) return;
    EndField();
    field_ = Field::kNone;
    return;
  }
  if (!open_.empty() && open_.back().second == depth) open_.pop_back();
}

void DidlLiteParser::Text(std::string_view text) {
  if (field_ == Field::kNone || fieldTooLong_) return;
  if (target_->size() + text.size() > kMaxContentField) {
    fieldTooLong_ = true;
    target_->clear();
    return;
  }
  target_->append(text.data(), text.size());
}

void DidlLiteParser::EndField() {
  if (fieldTooLong_) return;
  if (field_ == Field::kClass) {
    ContentObject& object = (*objects_)[open_.back().first];
    object.mediaClass = MediaClassCode(text_);
    // The element decides between folder and item; a class that says otherwise (or nothing
    // known) is kept as the server wrote it.
    const uint32_t base = object.isContainer ? kMediaClassContainer : kMediaClassItem;
    if (MediaClassBase(object.mediaClass) == base) {
      object.upnpClass.clear();
    } else {
      object.upnpClass = std::string(TrimSpace(text_));
    }
  } else if (field_ == Field::kResource) {
    std::string& uri = *target_;
    const std::string_view trimmed = TrimSpace(uri);
    if (trimmed.size() != uri.size()) uri = std::string(trimmed);
  }
}

XmlStatus ParseDidlLite(std::string_view document, std::vector<ContentObject>* objects,
                        DidlReading reading) {
  DidlLiteParser parser(objects, reading);
  const XmlStatus status = parser.Feed(document);
  return status == XmlStatus::kOk ? parser.Finish() : status;
}

}  // namespace lumenhall
