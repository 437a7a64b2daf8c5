// DIDL-Lite documents (the Result of a Browse answer) parsed straight into ContentObjects.
//
// Elements are matched by namespace URI, not prefix; the prefixes dc, upnp and dlna and an
// undeclared default namespace fall back to their usual namespaces when the document uses them
// without declaring them. item and container elements at any depth become objects in the order
// they start; their fields are their own direct children (so nothing inside desc counts).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upnp/content_directory/content_directory.h"
#include "upnp/content_directory/didl_fast_path.h"
#include "upnp/xml/xml_parser.h"

namespace lumenhall {

// Objects beyond this are not kept (parsing goes on; BrowseResult::parsedCount tells).
constexpr size_t kMaxContentObjects = 200000;
// res elements of one object beyond this, or of the whole document beyond the second limit,
// are not kept.
constexpr size_t kMaxResourcesPerObject = 16;
constexpr size_t kMaxContentResources = 400000;
// A text or attribute value longer than this is kept empty rather than cut.
constexpr size_t kMaxContentField = 64 * 1024;

// How a DIDL-Lite document is read.
enum class DidlReading {
  kFastPath,   // by the fast path (didl_fast_path.h), which hands expat what it is not sure of
  kExpatOnly,  // by expat alone: the reference the fast path must agree with
};

// Incremental parser; feed the document in pieces of any size. Both ways of reading give the
// same objects and the same status for the same text. Not thread-safe.
class DidlLiteParser final : private DidlFastPath::Handler {
 public:
  // Appends the objects to *objects, which must outlive the parser.
  explicit DidlLiteParser(std::vector<ContentObject>* objects,
                          DidlReading reading = DidlReading::kFastPath);
  ~DidlLiteParser();
  DidlLiteParser(const DidlLiteParser&) = delete;
  DidlLiteParser& operator=(const DidlLiteParser&) = delete;

  // Parses the next piece of decoded text (UTF-8, whatever the document declares). Leading
  // white space of the document is skipped. kOk while nothing is wrong.
  XmlStatus Feed(std::string_view text);
  // kOk when a DIDL-Lite document element was parsed and closed; otherwise the failure
  // (kInvalid when the document element is not DIDL-Lite).
  XmlStatus Finish();
  // Whether expat read the document, or its end, after the fast path stepped aside (or with
  // kExpatOnly).
  bool ReadByExpat() const { return expat_ != nullptr; }

 private:
  void StartElement(const XmlName& name, const XmlAttributes& attributes) override;
  void EndElement(const XmlName& name) override;
  void Text(std::string_view text) override;
  void Checkpoint() override;
  void Rewind() override;
  void EndField();
  // The document is not DIDL-Lite.
  void Refuse();
  // Hands the document to expat where the fast path left it.
  XmlStatus StepAside();

  enum class Field { kNone, kTitle, kCreator, kArtist, kClass, kResource };

  // Where the fast path was sure of everything: what the handler's state was then.
  struct Mark {
    size_t objects = 0;
    size_t resources = 0;
    int depth = 0;
    bool sawRoot = false;
  };

  std::unique_ptr<DidlFastPath> fast_;  // until it steps aside
  std::unique_ptr<XmlParser> expat_;    // from then on
  std::vector<ContentObject>* objects_;
  std::vector<std::pair<size_t, int>> open_;  // index into *objects_ (or npos) and depth
  size_t firstObject_;
  size_t resources_ = 0;
  int depth_ = 0;  // of the element being started or ended
  Mark mark_;
  Field field_ = Field::kNone;
  int fieldDepth_ = 0;
  bool fieldTooLong_ = false;
  bool sawRoot_ = false;
  bool sawText_ = false;
  std::string* target_ = nullptr;  // where the text of the open field goes
  std::string text_;               // the class text
};

// Parses a whole document into *objects (appended). kOk or the failure; on failure the objects
// already appended stay.
XmlStatus ParseDidlLite(std::string_view document, std::vector<ContentObject>* objects,
                        DidlReading reading = DidlReading::kFastPath);

}  // namespace lumenhall
