// DIDL-Lite documents (the Result of a Browse answer) parsed straight into ContentObjects.
//
// Elements are matched by namespace URI, not prefix; the prefixes dc, upnp and dlna and an
// undeclared default namespace fall back to their usual namespaces when the document uses them
// without declaring them. item and container elements at any depth become objects in the order
// they start; their fields are their own direct children (so nothing inside desc counts).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/upnp/content_directory.h"
#include "platform/upnp/xml_parser.h"

namespace lumenhall {

// Objects beyond this are not kept (parsing goes on; BrowseResult::parsedCount tells).
constexpr size_t kMaxContentObjects = 200000;
// res elements of one object beyond this, or of the whole document beyond the second limit,
// are not kept.
constexpr size_t kMaxResourcesPerObject = 16;
constexpr size_t kMaxContentResources = 400000;
// A text or attribute value longer than this is kept empty rather than cut.
constexpr size_t kMaxContentField = 64 * 1024;

// Incremental parser; feed the document in pieces of any size. Not thread-safe.
class DidlLiteParser final : private XmlHandler {
 public:
  // Appends the objects to *objects, which must outlive the parser.
  explicit DidlLiteParser(std::vector<ContentObject>* objects);
  ~DidlLiteParser();
  DidlLiteParser(const DidlLiteParser&) = delete;
  DidlLiteParser& operator=(const DidlLiteParser&) = delete;

  // Parses the next piece of decoded text (UTF-8, whatever the document declares). Leading
  // white space of the document is skipped. kOk while nothing is wrong.
  XmlStatus Feed(std::string_view text);
  // kOk when a DIDL-Lite document element was parsed and closed; otherwise the failure
  // (kInvalid when the document element is not DIDL-Lite).
  XmlStatus Finish();

 private:
  void StartElement(const XmlName& name, const XmlAttributes& attributes) override;
  void EndElement(const XmlName& name) override;
  void Text(std::string_view text) override;
  void EndField();

  enum class Field { kNone, kTitle, kCreator, kArtist, kClass, kResource };

  XmlParser parser_;
  std::vector<ContentObject>* objects_;
  std::vector<std::pair<size_t, int>> open_;  // index into *objects_ (or npos) and depth
  size_t firstObject_;
  size_t resources_ = 0;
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
XmlStatus ParseDidlLite(std::string_view document, std::vector<ContentObject>* objects);

}  // namespace lumenhall
