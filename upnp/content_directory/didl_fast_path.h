// The fast path of the DIDL-Lite parser (didl_lite.h): a reader of the plain XML that servers
// send in a Result, in place of expat, which spends most of a parse on its own bookkeeping.
//
// It reads elements with ASCII names (one colon at most), attributes, the five entities and
// character references, CDATA, comments, processing instructions and the usual XML declaration,
// checks every character as expat does, resolves names through the same XmlNamespaceScope, and
// calls the same handler as expat would. Whatever it is not sure of (a DOCTYPE, an unusual XML
// declaration, a name outside ASCII, a reference it does not know, anything that is not
// well-formed, a limit) makes it step aside: the caller then hands expat the document's start
// (through the document element's start tag) and the text from the last checkpoint on, where
// everything the handler was told since has been forgotten (Handler::Rewind). Checkpoints are
// the places between the children of the document element, so a document that steps aside
// costs expat no more than it would have cost from the start, and the records of the children
// before stay as they were.
//
// Text is read in pieces of any size; what follows the last checkpoint is kept until the next
// piece (up to kMaxFastPathCarry, beyond which the fast path steps aside).
//
// Not thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "upnp/xml/xml_parser.h"

namespace lumenhall {

constexpr size_t kMaxFastPathCarry = 1024 * 1024;

class DidlFastPath {
 public:
  class Handler : public XmlHandler {
   public:
    // Everything reported so far is final.
    virtual void Checkpoint() = 0;
    // Forget what was reported since the last Checkpoint (or the start).
    virtual void Rewind() = 0;

   protected:
    ~Handler() = default;
  };

  enum class Outcome {
    kMore,       // nothing wrong so far
    kDone,       // the document element has closed: the rest is ignored
    kStepAside,  // expat must go on: with head(), then rest()
  };

  // fallbacks: as for XmlParser; the table and the handler must outlive the reader.
  DidlFastPath(Handler* handler, const XmlPrefixFallback* fallbacks, size_t count);
  DidlFastPath(const DidlFastPath&) = delete;
  DidlFastPath& operator=(const DidlFastPath&) = delete;

  // The next piece of text (UTF-8, leading white space of the document already skipped).
  Outcome Feed(std::string_view text);
  // The end of the text: kDone, or kStepAside for expat to judge what is left.
  Outcome Finish();
  // From the handler: the fast path steps aside at the next chance.
  void StepAside() { stepAside_ = true; }

  // After kStepAside: the document's start through the start tag of the document element
  // (empty when that was not read yet), and the text from the last checkpoint on. rest() is
  // valid until the next call.
  std::string_view head() const { return head_; }
  std::string_view rest() const { return rest_; }
  // Between two pieces: the text from the last checkpoint on, kept for the next piece (what
  // rest() would be if the fast path stepped aside now).
  std::string_view pending() const { return carry_; }

 private:
  enum class Step { kOk, kMore, kAside };

  Outcome Parse(const char* begin, const char* end);
  Outcome ParseCarry();
  // Keeps the text after the checkpoint for the next piece.
  void Keep(const char* from, const char* end);
  Step ParseContent(const char** p, const char* end);
  Step ParseText(const char** p, const char* end);
  Step ParseMarkup(const char** p, const char* end);
  Step ParseStartTag(const char** p, const char* end);
  Step ParseEndTag(const char** p, const char* end);
  Step ParseAttributeValue(const char** p, const char* end, char quote);
  Step ParseComment(const char** p, const char* end);
  Step ParseCData(const char** p, const char* end);
  Step ParseDeclaration(const char** p, const char* end);
  Step ParsePi(const char** p, const char* end);
  void EndElement(std::string_view qualified);

  Handler* handler_;
  XmlNamespaceScope scope_;
  std::string head_;
  std::string carry_;                   // the text after the last checkpoint, until the next piece
  size_t triedSize_ = 0;                // how much of carry_ was read last time
  size_t retryAt_ = 0;                  // carry_ is read again once it has this size
  std::string_view rest_;               // after kStepAside
  std::string root_;                    // the document element's name
  std::vector<std::string_view> open_;  // the names of the open elements below it
  const char* checkpoint_ = nullptr;    // in the text being parsed
  int depth_ = 0;
  bool done_ = false;
  bool stepAside_ = false;
  // The start tag being read: names and values, each followed by a NUL, and where they start.
  std::string attributeText_;
  std::vector<size_t> attributeOffsets_;
  std::vector<std::string_view> attributeNames_;
  std::vector<const char*> attributePairs_;
};

}  // namespace lumenhall
