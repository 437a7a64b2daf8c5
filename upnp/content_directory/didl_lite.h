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
#include "upnp/content_directory/didl_recovering_reader.h"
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
  kFastPath,    // by the fast path (didl_fast_path.h), which hands expat what it is not sure of
  kExpatOnly,   // by expat alone: the reference the fast path must agree with
  kRecovering,  // by the recovering reader alone (didl_recovering_reader.h), which must give
                // the same records wherever the strict ways accept the text
};

// What a parser does with a document that the strict parse refuses.
enum class OnDamage {
  kFail,     // the failure stands
  kRecover,  // the recovering reader reads it on from the last object the strict parse read
             // whole: every object that can be read is kept, a damaged one repaired or dropped
};

// Objects repaired or dropped whose identifiers are traced one line each, per document; the
// rest are counted only.
constexpr size_t kMaxTracedSalvages = 16;

// Incremental parser; feed the document in pieces of any size. The fast path and expat give
// the same objects and the same status for the same text. Not thread-safe.
//
// With OnDamage::kRecover, a document that the strict parse refuses for its XML (kMalformed,
// kTooDeep, kTooLarge; never a DOCTYPE or another document element) is read on by the
// recovering reader from the last place between two objects that the strict parse passed, so
// the objects before it stay as they were; the text from there on is kept until Finish, which
// reads it. NoteDamage starts the same from where the feeding stands, for damage that the
// decoding of the text repaired before the parser saw it. Each object repaired or dropped is
// traced with its identifier ("browse: object ID repaired: ...").
class DidlLiteParser final : private DidlFastPath::Handler, private DidlRecoveringReader::Handler {
 public:
  // Appends the objects to *objects, which must outlive the parser.
  explicit DidlLiteParser(std::vector<ContentObject>* objects,
                          DidlReading reading = DidlReading::kFastPath,
                          OnDamage onDamage = OnDamage::kFail);
  ~DidlLiteParser();
  DidlLiteParser(const DidlLiteParser&) = delete;
  DidlLiteParser& operator=(const DidlLiteParser&) = delete;

  // Parses the next piece of decoded text (UTF-8, whatever the document declares). Leading
  // white space of the document is skipped. kOk while nothing is wrong (and while the text is
  // kept for the recovering reader).
  XmlStatus Feed(std::string_view text);
  // The text fed next starts right after a place the decoder repaired (`what`, a static
  // text): with kRecover the recovering reader reads the document from the last object read
  // whole and reports the repair where the text stands. Ignored once the document element has
  // closed, and with kFail.
  void NoteDamage(const char* what);
  // kOk when a DIDL-Lite document element was parsed and closed (or, recovering, read at
  // all); otherwise the failure (kInvalid when the document element is not DIDL-Lite).
  XmlStatus Finish();
  // Whether expat read the document, or its end, after the fast path stepped aside (or with
  // kExpatOnly).
  bool ReadByExpat() const { return expat_ != nullptr; }

  // After Finish: whether the document was damaged (the recovering reader had to read it, or
  // found something to repair), and what it did about the objects.
  bool Damaged() const { return damaged_; }
  uint32_t RepairedObjects() const { return repaired_; }
  uint32_t DroppedObjects() const { return dropped_; }
  // Repairs between objects (none of them lost anything).
  uint32_t RepairsOutsideObjects() const { return repairedOutside_; }

 private:
  // XmlHandler, for both handlers.
  void StartElement(const XmlName& name, const XmlAttributes& attributes) override;
  void EndElement(const XmlName& name) override;
  void Text(std::string_view text) override;
  // DidlFastPath::Handler
  void Checkpoint() override;
  void Rewind() override;
  // DidlRecoveringReader::Handler
  void Repaired(const char* what) override;
  void Broken(const char* what) override;

  DidlFastPath::Handler* AsFastPathHandler() { return this; }
  void EndField();
  // The document is not DIDL-Lite.
  void Refuse();
  // Hands the document to expat where the fast path left it.
  XmlStatus StepAside();
  // Feeds expat, keeping the text from its last checkpoint for the recovering reader.
  XmlStatus FeedExpat(std::string_view text);
  // A failure of the strict parse, or kOk once the recovering reader has taken over.
  XmlStatus Settle(XmlStatus status);
  // Forgets what was reported since the last checkpoint and keeps the document from there on.
  void StartRecovery();
  XmlStatus Recover();
  void TraceSalvage(const std::string& id, const char* done, const char* what);

  enum class Field { kNone, kTitle, kCreator, kArtist, kClass, kResource };

  // An open item or container.
  struct OpenObject {
    size_t index;  // into *objects_, or kNoObject beyond kMaxContentObjects
    int depth;
    const char* repair = nullptr;  // the first repair inside it, while recovering
    const char* damage = nullptr;  // the first damage that breaks it: it is dropped
  };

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
  std::vector<OpenObject> open_;
  size_t firstObject_;
  const OnDamage onDamage_;

  // While expat reads (kRecover): the text fed to it from retainedBase_ (an offset of expat's
  // input) on, and where its last checkpoint stands, so that the recovering reader can start
  // there; head_ is the document's start through the document element's start tag.
  std::string retained_;
  uint64_t retainedBase_ = 0;
  uint64_t checkpointAt_ = 0;
  std::string head_;

  // While the recovering reader has taken over: the document from head_ and the checkpoint
  // on, and the places repaired before.
  bool recovering_ = false;
  std::string recovery_;
  std::vector<DidlRecoveringReader::Mark> marks_;
  DidlRecoveringReader* reader_ = nullptr;  // during Recover
  bool damaged_ = false;
  bool closed_ = false;  // the document element has closed
  uint32_t repaired_ = 0;
  uint32_t dropped_ = 0;
  uint32_t repairedOutside_ = 0;
  size_t traced_ = 0;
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
                        DidlReading reading = DidlReading::kFastPath,
                        OnDamage onDamage = OnDamage::kFail);

}  // namespace lumenhall
