// The recovering reader of DIDL-Lite text: what reads a Result that the strict parse
// (didl_lite.h, expat and its fast path) refused, so that one damaged object does not take the
// whole folder with it.
//
// It reads the markup as XML does and calls the same handler with the same events for
// everything that is well-formed: on any text the strict parse accepts it gives the same
// records (the differential fuzz target proves it). Where the text is not well-formed it
// repairs what it can and tells the handler:
//   - a '&' that starts no reference the document may use is text; a character reference to a
//     character XML does not allow, and every control character, is dropped;
//   - a byte that is not UTF-8 (or a character XML does not allow) becomes U+FFFD;
//   - a '<' that starts no markup is text, as is "]]>" in text;
//   - an attribute without quotes is read to the next space, one without a value and a
//     repeated one are dropped;
//   - an end tag that closes nothing is dropped.
// What it cannot repair breaks the element it is in, and the handler drops the object around
// it: an element that is not closed (an end tag of an element around it, or the end of the
// text, closes it), a start tag cut by markup or the end of the text, an element nested deeper
// than kMaxXmlDepth or with more than kMaxXmlNamespaces declarations in scope (ignored, with
// its markup).
//
// It keeps the strict parse's bounds: the handler's limits on objects, resources and texts,
// the depth and the namespace declarations; its time is linear in the text. A DOCTYPE or any
// other declaration is refused outright (kDoctype): nothing that declares entities is read.
//
// Not thread-safe; one text per reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upnp/xml/xml_parser.h"

namespace lumenhall {

class DidlRecoveringReader {
 public:
  class Handler : public XmlHandler {
   public:
    // A repair where the reader stands: inside the innermost element open now, or between
    // elements. `what` is a static text ("a bare '&' taken as text").
    virtual void Repaired(const char* what) = 0;
    // Damage that breaks the innermost element open now (it is about to be closed, or its
    // markup is ignored).
    virtual void Broken(const char* what) = 0;

   protected:
    ~Handler() = default;
  };

  // A place in the text where whoever decoded it already repaired something (the Browse
  // answer's own XML): the reader reports it as a repair when it reaches that offset.
  using Mark = std::pair<size_t, const char*>;

  // fallbacks: as for XmlParser; the table and the handler must outlive the reader.
  DidlRecoveringReader(Handler* handler, const XmlPrefixFallback* fallbacks, size_t count);
  DidlRecoveringReader(const DidlRecoveringReader&) = delete;
  DidlRecoveringReader& operator=(const DidlRecoveringReader&) = delete;

  // Reads the whole text (UTF-8); marks in ascending order of offset. kOk once a document
  // element was read (closed or not); kMalformed when there is none; kDoctype for a
  // declaration; or the handler's reason when it stopped the reading.
  XmlStatus Read(std::string_view text, const std::vector<Mark>& marks = {});
  // From the handler: ends the reading with that reason.
  void Stop(XmlStatus reason);

 private:
  struct Open {
    std::string name;  // as written, prefix included
    bool counted;      // it is in the namespace scope and the handler knows it
  };

  void ReadMarkup();
  void ReadStartTag();
  void ReadEndTag();
  // Text from pos_ up to the next markup, into text_.
  void ReadText();
  // A reference at pos_ ('&') decoded into out; false (and nothing consumed) for none.
  bool ReadReference(std::string* out, bool* dropped);
  // The character at pos_ (outside markup), checked, appended to out; moves pos_ on.
  void ReadCharacter(std::string* out, bool attribute);
  // The attribute value after the quote at pos_, normalized, into value.
  bool ReadQuotedValue(std::string* value);
  void FlushText();
  void Repair(const char* what);
  // The repairs of a start tag, told once its element is open.
  void ReportDeferred();
  void ReportMarks();
  // Closes the innermost open element (the handler hears its end).
  void CloseInnermost();
  bool AtEnd() const { return pos_ >= text_.size(); }

  Handler* handler_;
  XmlNamespaceScope scope_;
  std::string_view text_;
  size_t pos_ = 0;
  const std::vector<Mark>* marks_ = nullptr;
  size_t nextMark_ = 0;
  std::vector<Open> open_;
  std::string pending_;  // text not yet handed to the handler
  bool inStartTag_ = false;
  std::vector<const char*> deferred_;
  bool sawRoot_ = false;
  bool done_ = false;
  XmlStatus status_ = XmlStatus::kOk;
};

}  // namespace lumenhall
