// Records of the ContentDirectory Browse action: the arguments sent, the objects and resources
// parsed from the answer's DIDL-Lite, and the result handed to the result sink.
//
// Plain values; every text is UTF-8 as the server sent it (after XML unescaping), empty when
// the server left it out. Field names follow the wire names of the protocol.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumenhall {

constexpr char kContentDirectoryServiceType[] = "urn:schemas-upnp-org:service:ContentDirectory:1";

// One res element of an object.
struct ContentResource {
  std::string URI;           // the element's text, surrounding white space removed
  std::string protocolInfo;  // e.g. "http-get:*:audio/mpeg:*"
  int64_t size = -1;         // bytes; -1 when absent or not a non-negative decimal number
  std::string duration;      // "H+:MM:SS[.F+]" as sent
  std::string resolution;    // "WxH" as sent
  std::string bitrate;       // bytes per second, as sent
  std::string colorDepth;
};

inline bool operator==(const ContentResource& a, const ContentResource& b) {
  return a.URI == b.URI && a.protocolInfo == b.protocolInfo && a.size == b.size &&
         a.duration == b.duration && a.resolution == b.resolution && a.bitrate == b.bitrate &&
         a.colorDepth == b.colorDepth;
}

// One item or container of a DIDL-Lite document.
struct ContentObject {
  std::string id;
  std::string parentID;
  std::string refID;         // items only
  std::string title;         // dc:title
  std::string creator;       // dc:creator
  std::string artist;        // the first upnp:artist
  uint32_t mediaClass = 0;   // MediaClassCode of upnp:class (media_class.h)
  // The upnp:class text as sent (white space around it removed), kept only when its code does
  // not name the element's own base: an item's "object.item...", a container's
  // "object.container..." (so for nearly every object it stays empty).
  std::string upnpClass;
  bool isContainer = false;  // the element was a container (not an item)
  bool restricted = false;
  bool searchable = false;                 // containers only
  int32_t childCount = -1;                 // containers only; -1 when absent
  std::vector<ContentResource> resources;  // every kept res element, in document order
};

inline bool operator==(const ContentObject& a, const ContentObject& b) {
  return a.id == b.id && a.parentID == b.parentID && a.refID == b.refID && a.title == b.title &&
         a.creator == b.creator && a.artist == b.artist && a.mediaClass == b.mediaClass &&
         a.upnpClass == b.upnpClass && a.isContainer == b.isContainer &&
         a.restricted == b.restricted && a.searchable == b.searchable &&
         a.childCount == b.childCount && a.resources == b.resources;
}

// Error codes carried by a BrowseResult and passed to the result sink. Positive values are the
// UPnP error code of a SOAP fault (for example 701, no such object); 0 is success; the negative
// values are this stack's own failures.
enum BrowseError : int32_t {
  kBrowseOk = 0,
  kBrowseMalformedAnswer = -1,   // not a SOAP Browse answer, or its Result is not DIDL-Lite
  kBrowseAnswerTooLarge = -2,    // more than kMaxSoapAnswerSize bytes (browse_soap.h)
  kBrowseFaultWithoutCode = -3,  // a SOAP fault that carries no readable UPnP error code
  kBrowseHttpFailed = -4,        // an HTTP failure without a SOAP fault, its status unknown
  kBrowseConnectFailed = -5,     // no connection to the control URL
  kBrowseTimedOut = -6,
  kBrowseDeviceGone = -7,  // the device left or was never usable (bad control URL)
  kBrowseStopped = -8,     // the event loop stopped with the request still open
  // The answer or its Result has a DOCTYPE, which is never read.
  kBrowseDoctypeRefused = -9,
};

// An HTTP status other than 200 without a SOAP fault is carried as kBrowseHttpStatusBase minus
// the status (-1500 for 500), so that the reason a user sees can name it.
constexpr int32_t kBrowseHttpStatusBase = -1000;
inline int32_t BrowseErrorForHttpStatus(long status) {
  return status >= 100 && status <= 999 ? kBrowseHttpStatusBase - static_cast<int32_t>(status)
                                        : kBrowseHttpFailed;
}
inline bool IsBrowseHttpFailure(int32_t error) {
  return error == kBrowseHttpFailed ||
         (error <= kBrowseHttpStatusBase - 100 && error >= kBrowseHttpStatusBase - 999);
}

// The reason of a failed Browse in words: "server gone", "HTTP 500", "SOAP fault 701",
// "unreadable answer", "a DOCTYPE is refused", ...; empty for kBrowseOk.
std::string BrowseFailureText(int32_t error);

// The arguments of one Browse action, sent in this order.
struct BrowseArguments {
  std::string ObjectID;
  int32_t BrowseFlag = 1;  // nonzero: "BrowseDirectChildren"; 0: "BrowseMetadata"
  std::string Filter = "*";
  uint32_t StartingIndex = 0;
  uint32_t RequestedCount = 0;  // 0: all
  std::string SortCriteria;
};

// A parsed Browse answer. Handed to the result sink on the heap; whoever holds it frees it with
// FreeBrowseResult.
struct BrowseResult {
  std::vector<ContentObject> objects;  // items and containers in document order
  uint32_t NumberReturned = 0;         // as the server stated them
  uint32_t TotalMatches = 0;
  uint32_t UpdateID = 0;
  uint32_t parsedCount = 0;  // objects.size(): what was actually parsed and kept
  // Of a damaged answer read by the recovering pass: objects kept with a repair, and objects
  // lost; both 0 for an answer read as it stood. A host names them in its warning.
  uint32_t repairedObjects = 0;
  uint32_t droppedObjects = 0;
  int32_t error = kBrowseOk;
  // Where the answering server's description was read (set by the control point): the origin
  // against which the URLs of the objects are judged. Empty counts as a remote server.
  std::string origin;
};

// Frees a result with all its objects and resources; null does nothing.
inline void FreeBrowseResult(BrowseResult* result) {
  delete result;
}

}  // namespace lumenhall
