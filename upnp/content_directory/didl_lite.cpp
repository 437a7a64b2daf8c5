/*
 * Turns the start, end and text events of a DIDL-Lite document into ContentObject records,
 * whichever of three readers reports them. Text goes to the fast path or to expat first; a failure
 * there can pass the document to the recovering reader, which does its work in Finish. A change of
 * reader relies on mark_: records made after it are discarded, and the document element's start
 * tag is replayed so that depths count from 1 again. Between events, depth_, open_ and field_ tell
 * where the reader stands and which record takes the text. The records are complete once Finish
 * has returned.
 */
#include "upnp/content_directory/didl_lite.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/trace.h"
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

// Stands in open_ for an item or container that is not kept, so that its end tag still finds its
// entry and its children are passed over.
constexpr size_t kNoObject = static_cast<size_t>(-1);

bool Is(const XmlName& name, std::string_view uri, std::string_view local) {
  return name.local == local && name.uri == uri;
}

// Texts longer than kMaxContentField are kept empty rather than cut.
void AssignText(const char* value, std::string* field) {
  // A value that is too long leaves *field untouched; it ends up empty because the callers pass
  // fields of a record they have just created.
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

// firstObject_ keeps what the caller already had in *objects out of the object limit, and as the
// first mark it keeps Rewind from removing those objects. With kRecovering neither strict reader
// exists, and Feed just gathers the text.
DidlLiteParser::DidlLiteParser(std::vector<ContentObject>* objects, DidlReading reading,
                               OnDamage onDamage)
    : objects_(objects), firstObject_(objects->size()), onDamage_(onDamage) {
  switch (reading) {
    case DidlReading::kFastPath:
      fast_.reset(new DidlFastPath(AsFastPathHandler(), kDidlFallbacks, kDidlFallbackCount));
      break;
    case DidlReading::kExpatOnly:
      expat_.reset(new XmlParser(AsFastPathHandler(), kDidlFallbacks, kDidlFallbackCount, "UTF-8"));
      break;
    case DidlReading::kRecovering:
      recovering_ = true;
      break;
  }
  mark_.objects = firstObject_;
}

DidlLiteParser::~DidlLiteParser() = default;

XmlStatus DidlLiteParser::Feed(std::string_view text) {
  // White space may fill several pieces, so the flag is set by the first piece with anything else
  // in it. An XML declaration is allowed only at the very start of a document, hence the trimming.
  if (!sawText_) {
    while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
    if (text.empty()) return XmlStatus::kOk;
    sawText_ = true;
  }
  if (recovering_) {
    recovery_.append(text.data(), text.size());
    return XmlStatus::kOk;
  }
  if (fast_ != nullptr) {
    if (fast_->Feed(text) != DidlFastPath::Outcome::kStepAside) return XmlStatus::kOk;
    return Settle(StepAside());
  }
  return Settle(FeedExpat(text));
}

XmlStatus DidlLiteParser::FeedExpat(std::string_view text) {
  if (onDamage_ == OnDamage::kFail || closed_) return expat_->Feed(text.data(), text.size());
  // Kept before expat reads it, because the handlers called from within Feed cut head_ out of
  // retained_, and a failure must find the whole piece there.
  retained_.append(text.data(), text.size());
  const XmlStatus status = expat_->Feed(text.data(), text.size());
  // What lies before the checkpoint is read again by no one: dropped once it is much.
  constexpr size_t kDropAtLeast = 64 * 1024;
  const size_t before = static_cast<size_t>(checkpointAt_ - retainedBase_);
  // With 100000 bytes retained and the checkpoint 70000 in, both tests hold and 30000 bytes stay;
  // with 200000 retained, 70000 is less than half and nothing moves. So an erase never moves more
  // bytes than it drops.
  if (before >= kDropAtLeast && before >= retained_.size() / 2) {
    retained_.erase(0, before);
    retainedBase_ = checkpointAt_;
  }
  return status;
}

XmlStatus DidlLiteParser::Settle(XmlStatus status) {
  // kInvalid is not among these: Refuse reports it for another document element, which no repair
  // of the XML would change. The kOk returned after StartRecovery means that the text is kept; the
  // real result comes from Finish.
  const bool salvageable = status == XmlStatus::kMalformed || status == XmlStatus::kTooDeep ||
                           status == XmlStatus::kTooLarge;
  if (status == XmlStatus::kOk || !salvageable || onDamage_ == OnDamage::kFail) return status;
  StartRecovery();
  return XmlStatus::kOk;
}

void DidlLiteParser::NoteDamage(const char* what) {
  if (onDamage_ == OnDamage::kFail || closed_) return;
  if (!recovering_) StartRecovery();
  // The mark is an offset into recovery_, not into the original document. If StartRecovery kept a
  // start tag of 100 bytes and 40 bytes of pending text, the mark is 140, where the next piece
  // will be appended.
  marks_.emplace_back(recovery_.size(), what);
}

void DidlLiteParser::StartRecovery() {
  damaged_ = true;
  // The text is copied out first, since the readers that own it are destroyed below. The fast path
  // is still there only when NoteDamage calls; after a failed parse the text comes from head_ and
  // retained_.
  std::string text;
  if (fast_ != nullptr) {
    text.assign(fast_->head().data(), fast_->head().size());
    text.append(fast_->pending().data(), fast_->pending().size());
  } else if (expat_ != nullptr) {
    text = head_;
    text.append(retained_, static_cast<size_t>(checkpointAt_ - retainedBase_), std::string::npos);
  }
  // The text after the checkpoint will be read again, so its records must go, or they would appear
  // twice.
  Rewind();
  fast_.reset();
  expat_.reset();
  retained_.clear();
  recovering_ = true;
  recovery_ = std::move(text);
}

XmlStatus DidlLiteParser::Finish() {
  if (recovering_) return Recover();
  if (fast_ != nullptr) {
    if (fast_->Finish() == DidlFastPath::Outcome::kDone) return XmlStatus::kOk;
    const XmlStatus status = StepAside();
    // No more text will come, so once Settle has handed over, the recovery runs at once. If expat
    // took the rest without complaint, its own Finish below still has to judge the end.
    if (status != XmlStatus::kOk) return Settle(status) == XmlStatus::kOk ? Recover() : status;
  }
  const XmlStatus status = expat_->Finish();
  if (status == XmlStatus::kOk) return status;
  return Settle(status) == XmlStatus::kOk ? Recover() : status;
}

XmlStatus DidlLiteParser::Recover() {
  // The reader starts at the document's start again: the document element's start tag, then
  // the children from the checkpoint on.
  depth_ = 0;
  sawRoot_ = false;
  open_.clear();
  field_ = Field::kNone;
  target_ = nullptr;
  DidlRecoveringReader reader(this, kDidlFallbacks, kDidlFallbackCount);
  // Lets Refuse stop this reader while both strict ones are gone. The reader lives on the stack,
  // so the pointer is cleared as soon as Read returns.
  reader_ = &reader;
  const XmlStatus status = reader.Read(recovery_, marks_);
  reader_ = nullptr;
  recovering_ = false;
  recovery_.clear();
  recovery_.shrink_to_fit();
  // Needed for DidlReading::kRecovering, where StartRecovery never ran to set the flag.
  if (repaired_ + dropped_ + repairedOutside_ > 0) damaged_ = true;
  if (traced_ > kMaxTracedSalvages) {
    Trace("browse", "%u more objects repaired or dropped",
          static_cast<unsigned>(traced_ - kMaxTracedSalvages));
  }
  return status;
}

XmlStatus DidlLiteParser::StepAside() {
  // Everything since the mark is read again, the document element's start tag first.
  const std::string head(fast_->head());
  // Only these two are reset: the fast path has already had the newer records forgotten through
  // Rewind, and the start tag now comes a second time.
  depth_ = 0;
  sawRoot_ = false;
  expat_.reset(new XmlParser(AsFastPathHandler(), kDidlFallbacks, kDidlFallbackCount, "UTF-8"));
  const std::string_view rest = fast_->rest();
  if (onDamage_ == OnDamage::kRecover) {
    head_ = head;
    // Offsets count expat's own input, which is head followed by rest. With a head of 120 bytes
    // the checkpoint is 120, however far into the document the fast path had got.
    checkpointAt_ = head.size();
  }
  XmlStatus status = FeedExpat(head);
  if (status == XmlStatus::kOk) status = FeedExpat(rest);
  // Not earlier: rest is a view that the fast path handed out.
  fast_.reset();
  return status;
}

void DidlLiteParser::Checkpoint() {
  // Sizes are enough, as records are appended in order. open_ and field_ are not saved because no
  // object or field is open at a checkpoint.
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
  // The order matters: during StepAside both expat_ and fast_ exist, and it is expat that is
  // reading.
  if (reader_ != nullptr) {
    reader_->Stop(XmlStatus::kInvalid);
  } else if (expat_ != nullptr) {
    expat_->Stop(XmlStatus::kInvalid);
  } else {
    fast_->StepAside();
  }
}

void DidlLiteParser::Repaired(const char* what) {
  // Charged to the innermost open object and reported when it ends, with the first reason kept.
  // Inside an object beyond the limit it counts as outside.
  if (!open_.empty() && open_.back().index != kNoObject) {
    if (open_.back().repair == nullptr) open_.back().repair = what;
    return;
  }
  ++repairedOutside_;
  if (++traced_ <= kMaxTracedSalvages) Trace("browse", "Result repaired between objects: %s", what);
}

void DidlLiteParser::Broken(const char* what) {
  if (!open_.empty() && open_.back().index != kNoObject) {
    if (open_.back().damage == nullptr) open_.back().damage = what;
    return;
  }
  // Between objects nothing is lost but markup.
  Repaired(what);
}

void DidlLiteParser::TraceSalvage(const std::string& id, const char* done, const char* what) {
  if (++traced_ > kMaxTracedSalvages) return;
  if (id.empty()) {
    Trace("browse", "an object without an identifier %s: %s", done, what);
  } else {
    Trace("browse", "object %s %s: %s", id.c_str(), done, what);
  }
}

void DidlLiteParser::StartElement(const XmlName& name, const XmlAttributes& attributes) {
  // The document element has depth 1, its children 2, and the fields of a top-level item 3.
  const int depth = ++depth_;
  if (!sawRoot_) {
    sawRoot_ = true;
    if (!Is(name, kDidlNamespace, "DIDL-Lite")) {
      Refuse();
    } else if (expat_ != nullptr && onDamage_ == OnDamage::kRecover && head_.empty()) {
      // The recovering reader would start with this start tag.
      const uint64_t end = expat_->EventEnd();
      // Reached when expat reads the document element without a head from the fast path. The start
      // tag must lie wholly within retained_ to be copied.
      if (end > retainedBase_ && end - retainedBase_ <= retained_.size()) {
        head_ = retained_.substr(0, static_cast<size_t>(end - retainedBase_));
        checkpointAt_ = end;
        Checkpoint();
      }
    }
    return;
  }
  if (field_ != Field::kNone) return;  // markup inside a field: its text still counts

  if (name.uri == kDidlNamespace && (name.local == "item" || name.local == "container")) {
    if (objects_->size() - firstObject_ >= kMaxContentObjects) {
      open_.push_back(OpenObject{kNoObject, depth});
      return;
    }
    // Kept as an index, because a nested item can make the vector grow and move its records.
    open_.push_back(OpenObject{objects_->size(), depth});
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

  if (open_.empty() || open_.back().index == kNoObject || depth != open_.back().depth + 1) return;
  ContentObject& object = (*objects_)[open_.back().index];
  Field field = Field::kNone;
  if (name.uri == kDcNamespace) {
    // The first text that is not empty wins; an empty or overlong title leaves room for a later
    // one.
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
    // Returning with field_ unset means the text of this res is ignored too.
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
  // From here until the field ends, StartElement adds no object or resource, so target_ cannot be
  // left dangling by a growing vector.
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
  if (depth == 1) closed_ = true;
  if (field_ != Field::kNone) {
    // Ends of markup inside the field stop here. A field has depth 3 or more, so this early return
    // never skips the checkpoint below.
    if (depth != fieldDepth_) return;
    EndField();
    field_ = Field::kNone;
    return;
  }
  if (!open_.empty() && open_.back().depth == depth) {
    const OpenObject object = open_.back();
    open_.pop_back();
    if (object.index != kNoObject && object.damage != nullptr) {
      ContentObject& dropped = (*objects_)[object.index];
      TraceSalvage(dropped.id, "dropped", object.damage);
      resources_ -= dropped.resources.size();
      // Objects still open started earlier and have smaller indices, so the erase does not shift
      // them. Nested objects that have already ended stay as records of their own.
      objects_->erase(objects_->begin() + static_cast<std::ptrdiff_t>(object.index));
      ++dropped_;
    } else if (object.index != kNoObject && object.repair != nullptr) {
      TraceSalvage((*objects_)[object.index].id, "repaired", object.repair);
      ++repaired_;
    }
  }
  // Between two children of the document element: where the recovering reader can start.
  if (depth == 2 && expat_ != nullptr && onDamage_ == OnDamage::kRecover) {
    const uint64_t end = expat_->EventEnd();
    // The offset and the mark move together; if they named different places, a recovery would lose
    // objects or read them twice.
    if (end > checkpointAt_) {
      checkpointAt_ = end;
      Checkpoint();
    }
  }
}

void DidlLiteParser::Text(std::string_view text) {
  if (field_ == Field::kNone || fieldTooLong_) return;
  // Text can come in several pieces: 65000 bytes and then 600 exceed 65536, so the field is
  // emptied. The flag keeps later pieces from being stored as if they were the whole text.
  if (target_->size() + text.size() > kMaxContentField) {
    fieldTooLong_ = true;
    target_->clear();
    return;
  }
  target_->append(text.data(), text.size());
}

void DidlLiteParser::EndField() {
  // For a class this leaves mediaClass at 0, so a later class element can still count.
  if (fieldTooLong_) return;
  if (field_ == Field::kClass) {
    ContentObject& object = (*objects_)[open_.back().index];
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
    // Goes through a temporary string because trimmed points into uri itself.
    if (trimmed.size() != uri.size()) uri = std::string(trimmed);
  }
}

XmlStatus ParseDidlLite(std::string_view document, std::vector<ContentObject>* objects,
                        DidlReading reading, OnDamage onDamage) {
  DidlLiteParser parser(objects, reading, onDamage);
  const XmlStatus status = parser.Feed(document);
  // With kRecover, damaged XML leaves Feed with kOk, and Finish then does the recovery.
  return status == XmlStatus::kOk ? parser.Finish() : status;
}

}  // namespace lumenhall
