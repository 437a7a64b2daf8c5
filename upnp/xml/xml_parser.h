// A namespace-resolving SAX parser over expat, hardened for documents from the network.
//
// Namespaces are resolved here rather than by expat so that a document using a prefix it never
// declares (some servers do) still parses: such a prefix is looked up in the caller's table of
// well-known prefixes, and an element whose prefix is found nowhere gets an empty namespace.
// Any DOCTYPE stops the parse as soon as its name is read, before its internal subset or its
// external one (so no entity or other declaration is ever read, internal or external), as does
// nesting deeper than kMaxXmlDepth or more than kMaxXmlNamespaces declarations in scope. Parsing
// ends successfully when the document element closes; whatever follows it is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct XML_ParserStruct;  // expat

namespace lumenhall {

constexpr int kMaxXmlDepth = 64;
// Namespace declarations in scope at once; more stop the parse (kTooLarge), since every element
// name is looked up among them.
constexpr size_t kMaxXmlNamespaces = 128;

enum class XmlStatus {
  kOk,         // the document element has closed (or, before Finish, nothing is wrong yet)
  kMalformed,  // not well-formed XML, or no document element
  kDoctype,    // a DOCTYPE declaration: refused before anything in it is read
  kTooDeep,    // more than kMaxXmlDepth nested elements
  kTooLarge,   // kMaxXmlNamespaces, or a limit of the caller (see XmlParser::Stop)
  kInvalid,    // the caller's handler refused the content (see XmlParser::Stop)
};

// A failure in words, for the trace: "a DOCTYPE is refused", "not well-formed XML", ...;
// empty for kOk.
const char* XmlStatusText(XmlStatus status);

// A prefix the document may use without declaring it; an empty prefix stands for the default
// namespace of elements when the document declares none.
struct XmlPrefixFallback {
  const char* prefix;
  const char* uri;
};

struct XmlName {
  std::string_view uri;    // empty: no namespace
  std::string_view local;  // the name without its prefix
};

// Attributes of a start element as expat gives them: name, value, name, value, ..., null.
// Namespace declarations are included.
class XmlAttributes {
 public:
  explicit XmlAttributes(const char** pairs) : pairs_(pairs) {}
  // The value of the unprefixed attribute with that name, or null.
  const char* Find(std::string_view name) const;
  const char** pairs() const { return pairs_; }

 private:
  const char** pairs_;
};

// The namespace declarations in scope while a document is read, and qualified names resolved
// against them and then against the caller's table of well-known prefixes.
class XmlNamespaceScope {
 public:
  // fallbacks: a table of `count` entries that must outlive the scope.
  XmlNamespaceScope(const XmlPrefixFallback* fallbacks, size_t count)
      : fallbacks_(fallbacks), fallbackCount_(count) {}
  // Takes the declarations among the attributes (as XmlAttributes holds them) of an element at
  // `depth`; false when they would put more than kMaxXmlNamespaces in scope.
  bool Declare(const char** attributes, int depth);
  // Drops the declarations of the elements deeper than `depth`.
  void Unwind(int depth);
  XmlName Resolve(std::string_view qualified) const;

 private:
  struct Binding {
    std::string prefix;
    std::string uri;
    int depth;
  };

  const XmlPrefixFallback* fallbacks_;
  size_t fallbackCount_;
  std::vector<Binding> bindings_;
};

class XmlHandler {
 public:
  virtual void StartElement(const XmlName& name, const XmlAttributes& attributes) = 0;
  virtual void EndElement(const XmlName& name) = 0;
  // Character data, CDATA included, in pieces of any size.
  virtual void Text(std::string_view text) = 0;

 protected:
  ~XmlHandler() = default;
};

// One document per parser. Not thread-safe; the handler is called on the feeding thread from
// inside Feed and Finish, and must outlive the parser.
class XmlParser {
 public:
  // fallbacks: a table of `count` entries that must outlive the parser. encoding: forces the
  // document's encoding (for example "UTF-8" for text that has already been decoded once);
  // null reads it from the document.
  XmlParser(XmlHandler* handler, const XmlPrefixFallback* fallbacks, size_t count,
            const char* encoding = nullptr);
  ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // Parses the next piece. Returns kOk while nothing is wrong (also once the document element
  // has closed: the rest is ignored), else the failure, which stays.
  XmlStatus Feed(const char* data, size_t size);
  // Parses at once what earlier pieces left over: expat may keep a short piece for later, so
  // that a token fed in tiny pieces is not parsed again and again. For a caller that must know
  // what the bytes fed so far hold; not from inside a handler. Same result as Feed.
  XmlStatus ParsePending();
  // Ends the document: kOk only when the document element has closed and nothing failed.
  XmlStatus Finish();
  // From a handler: stops the parse with that failure.
  void Stop(XmlStatus reason);
  int depth() const { return depth_; }
  // From a handler: the offset just past the markup of the event being reported, counted
  // over every byte fed to this parser; 0 where expat does not tell.
  uint64_t EventEnd() const;

 private:
  static void OnStart(void* self, const char* name, const char** attributes);
  static void OnEnd(void* self, const char* name);
  static void OnText(void* self, const char* text, int length);
  static void OnDoctype(void* self, const char* name, const char* system, const char* pub,
                        int internal);
  static void OnEntity(void* self, const char* name, int parameter, const char* value, int length,
                       const char* base, const char* system, const char* pub, const char* notation);
  XmlStatus Parse(const char* data, size_t size, bool final);

  ::XML_ParserStruct* parser_;
  XmlHandler* handler_;
  XmlNamespaceScope scope_;
  int depth_ = 0;
  bool started_ = false;
  bool done_ = false;
  XmlStatus status_ = XmlStatus::kOk;
};

}  // namespace lumenhall
