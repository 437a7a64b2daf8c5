// Records from what the control point stack reports: a server as the top
// folder of its content, and the objects of Browse answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "directory/identifier_set.h"
#include "entries/folder_browse_source.h"
#include "entries/media_object_record.h"
#include "framework/shared_text.h"
#include "platform/url_origin.h"
#include "text/narrow_string.h"
#include "text/wide_string.h"
#include "upnp/content_directory/content_directory.h"

namespace lumenhall {

// A server as a container: its UDN, its friendlyName as title, object "0".
// Both texts are UTF-8.
MediaObjectRecord ServerRecord(const std::string& udn, const std::string& friendlyName);

// The resource an item's record is made from, and what was refused on the way. Points into
// the object it was chosen from.
struct ResourceChoice {
  const ContentResource* resource = nullptr;  // null when the object has none
  bool urlRefused = false;   // the origin rule refuses its URI: the record gets no URL
  std::string replacedUrl;   // its URI with the unspecified host replaced, when it had one
  bool byteSeekable = true;  // false when its DLNA flags say it cannot be read from a byte
  const ContentResource* refused = nullptr;  // the first whose URI the origin rule refused
  std::string refusal;                       // why ("names this machine (127.0.0.1)")

  // The record's URL.
  std::string Url() const {
    if (resource == nullptr || urlRefused) return std::string();
    return replacedUrl.empty() ? resource->URI : replacedUrl;
  }
};

// Chooses among an item's res elements, by these in turn (the first of the best wins, so
// where nothing tells them apart the first stays first):
//   1. a URL the client may open: http, and allowed by the origin rule for a server whose
//      description came from origin (platform/url_origin.h);
//   2. a media type in protocolInfo of the kind the item's class names (audio for an
//      audioItem, video, image);
//   3. the original over a converted one (DLNA.ORG_CI=1);
//   4. one that is not known to refuse reading from a byte position (the DLNA operation and
//      flags fields);
//   5. a known size;
//   6. a host on the network the server answered from.
// An http URI that the origin rule refuses never becomes the record's URL, whatever else it
// offers. origin: the server's description location (BrowseResult::origin); empty counts as a
// remote server. own: the client's addresses (ClientAddresses()), read when null.
ResourceChoice ChooseResource(const ContentObject& object, std::string_view origin,
                              const std::vector<ClientAddress>* own = nullptr);

// Texts that many records of one listing carry alike, each made once and shared by them: the
// server's UDN, and the class text, MIME type and creator of the record made last (the objects
// of a folder mostly come in runs that share them). One thread at a time.
class ListingTexts {
 public:
  explicit ListingTexts(const char16_t* serverUdn);

  const SharedText& ServerUdn() const { return udn_; }
  // The class text of an object: its code's text, or the server's own text where it has one.
  SharedText ClassText(uint32_t mediaClass, const std::string& upnpClass);
  // The MIME type in a protocolInfo (its third field, else application/octet-stream).
  SharedText MimeType(const std::string& protocolInfo);
  SharedText Creator(const std::string& creator) { return Again(creator_, creator); }

 private:
  struct Last {
    std::string utf8;
    SharedText text;
    bool made = false;
  };
  // The UTF-16 form of utf8: last's own when last was made from the same text.
  static SharedText Again(Last& last, const std::string& utf8);

  SharedText udn_;
  Last serverClass_, mime_, creator_;
  SharedText codeClass_;
  uint32_t codeClassCode_ = 0;
  bool codeClassMade_ = false;
};

// One object of a Browse answer: identifier, title, creator, the container flag from the
// element (a <container> is a folder whatever its class), the class text (its code's text, or
// the server's own text where that names no class of the element), and URL, size and MIME
// type of the chosen resource, and whether it can be read from a byte position.
MediaObjectRecord ContentRecord(const ContentObject& object, ListingTexts& texts,
                                const ResourceChoice& choice);
MediaObjectRecord ContentRecord(const ContentObject& object, const char16_t* serverUdn,
                                const ResourceChoice& choice);
MediaObjectRecord ContentRecord(const ContentObject& object, const char16_t* serverUdn,
                                std::string_view origin = std::string_view());

// The UPnP class text of a media class code, e.g. "object.item.audioItem.musicTrack".
NarrowString MediaClassText(uint32_t code);

// The most one folder keeps, whatever its server says: past either bound the
// paging stops and the folder keeps what it has. 100,000 objects leaves room
// for a flat folder of a whole large music library (ten times the 10,000-item
// folder the module's network test lists); 256 MiB of record text (UTF-16, all
// texts of every record) lets each of those objects carry over 2 KiB of text
// while one folder stays far below what a 32-bit host can address. Per-answer
// limits alone do not bound a folder: a server may answer with pages for ever.
constexpr size_t kMaxFolderObjects = 100000;
constexpr size_t kMaxFolderTextBytes = size_t{256} * 1024 * 1024;

struct FolderLimits {
  size_t objects = kMaxFolderObjects;
  size_t textBytes = kMaxFolderTextBytes;
};

// The bytes a record's texts take (UTF-16), what the folder bound counts.
size_t RecordTextBytes(const MediaObjectRecord& record);

// Resources refused by the origin rule are traced one line each up to this many per folder;
// the rest are counted in one line per answer.
constexpr size_t kMaxTracedRefusals = 16;

// How far ahead of what a server has sent a folder's list of records makes room
// for what the server's TotalMatches says is to come.
constexpr uint64_t kReserveAhead = 8;

// Gathers the records of one container over several answers, for servers that
// cap their answers. Every object of every answer is kept, in answer order,
// duplicates included; repeated identifiers only decide when to stop: an
// answer that brings nothing but identifiers already received (a server that
// ignores StartingIndex) is dropped and ends the gathering. Objects without an
// identifier cannot be recognised again and never end it on their own. Each
// item's resource is chosen as ChooseResource says, against the answer's origin.
class ContentPages {
 public:
  explicit ContentPages(const char16_t* serverUdn, FolderLimits limits = FolderLimits())
      : texts_(serverUdn), limits_(limits) {}

  // Where the next request starts: the number of objects the server says it
  // has returned so far (its NumberReturned, or the objects parsed when it
  // stated none).
  uint32_t Received() const { return received_; }

  // Hands the answer's objects to out (up to the folder bound), first telling
  // it of the rest of the container as ReserveFor says. True when another
  // request should follow: the answer brought something new, the server's
  // TotalMatches (0 meaning unknown) says there is more, and the bound was not
  // reached.
  bool Add(BrowseResult answer, RecordSink& out);

  // Add in two steps, so that the next request can go out before the answer's
  // objects are converted. Take counts the answer as received (Received() moves
  // on) and says whether another request should follow, as far as the answer
  // tells before its objects are kept (false for an answer with nothing new).
  // Append hands over the objects of the answer taken last (none when it
  // brought nothing new) and returns whether another request should still
  // follow (false once the folder bound is reached). Append empties each object
  // of the answer once its record is handed over, so that the answer's memory
  // goes while the entries come.
  bool Take(const BrowseResult& answer);
  bool Append(BrowseResult& answer, RecordSink& out);
  // Whether the answer taken last stays within the folder bound whatever its
  // objects convert to: then a request sent before Append is not sent in vain.
  bool WithinBound() const { return withinBound_; }

  // The records handed over so far.
  size_t Kept() const { return kept_; }

  // Whether the folder bound cut the gathering short.
  bool LimitReached() const { return limitReached_; }

  // The room the records of this answer and the rest should have, beyond the inList
  // already kept: room for what TotalMatches says is still to come (at least this
  // answer's objects), but no more than the folder bound leaves and no more than
  // kReserveAhead times the objects the server has sent, this answer included. So a
  // lying TotalMatches costs at most a few times the answers actually received.
  size_t ReserveFor(const BrowseResult& answer, size_t inList) const;

 private:
  ListingTexts texts_;
  FolderLimits limits_;
  IdentifierSet seen_;  // object identifiers received
  uint32_t received_ = 0;
  size_t kept_ = 0;
  size_t textBytes_ = 0;
  bool limitReached_ = false;
  bool fresh_ = false;  // the answer taken last brought something new
  bool more_ = false;   // what Take said of the answer taken last
  bool withinBound_ = false;
  size_t room_ = 0;  // ReserveFor the answer taken last, before it was counted
  size_t tracedRefusals_ = 0;
  size_t untracedRefusals_ = 0;  // since the last answer's count was traced

  void TraceRefusal(const ContentObject& object, const ResourceChoice& choice);
};

}  // namespace lumenhall
