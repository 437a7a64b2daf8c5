// The channel between the module and the lumenhall program: what the program learns beyond
// the host contract (host.h), declared once for both sides.
//
// - The environment variables the module reads, and their limits.
// - The lines of the module's trace file that the program reads, each with a stable code.
// - The entry details component: what an entry knows that the host contract does not carry
//   (a server folder's UDN and description address, the server's order of a folder's children,
//   an item's duration and its other resources, why a folder's last listing is incomplete).
//
// A host that knows nothing of this header sees exactly the contract of host.h: the details
// component stands in no component list (GetComponentCount and GetComponent never show it), so
// a host that walks the list finds the notification source and the property set list and
// nothing else, and an entry's property sets hold only the contract's properties. Only
// FindComponent with kEntryDetailsId, an identifier no part of the contract uses, finds it.
//
// Declarations only, under the rules of host.h (fixed-width integers, no struct by value, no
// overloads, nothing from a standard library), so that every host may include it.
#pragma once

#include <cstdint>

#include "lumenhall/host.h"

namespace lumenhall {

// ---------------------------------------------------------------------------
// Environment variables, read by the module when the first driver starts its network (the
// trace file: when the first line is traced). Anything outside a variable's limits is ignored
// and the default holds; the program refuses such values itself, before the module sees them.

// A file that the module appends its trace lines to (below); unset or empty: no trace.
constexpr char kTraceVariable[] = "LUMENHALL_TRACE";

// Media servers named by their description URL (http only), separated by spaces or commas,
// for networks that multicast does not cross; past kMaxServerUrls the rest are dropped.
constexpr char kServersVariable[] = "LUMENHALL_SERVERS";
constexpr uint32_t kMaxServerUrls = 16;

// How long a folder's listing may take in all, every page of it included, in decimal
// milliseconds from kMinBrowseAnswerWaitMs to kMaxBrowseAnswerWaitMs (digits only); the
// default is kBrowseAnswerWaitMs. Some servers index their content before they answer the
// first Browse, for longer than the default.
constexpr char kBrowseWaitVariable[] = "LUMENHALL_BROWSE_TIMEOUT_MS";
constexpr uint32_t kBrowseAnswerWaitMs = 30000;
constexpr uint32_t kMinBrowseAnswerWaitMs = 1000;
constexpr uint32_t kMaxBrowseAnswerWaitMs = 600000;

// ---------------------------------------------------------------------------
// The trace file. Every line is
//   <seconds since the epoch> <where>: <message>
// with every byte below 0x20 and 0x7F of the message written as \xNN. A line the program reads
// has a code, and its message is
//   #<code> <shown>[<TAB><context>]
// <shown> is the text the program reports; <context> (where it happened: an object id, a URL)
// is for people. The tab is the only control byte the module writes raw, so neither part can
// hold one. Codes are never reused for another meaning.
constexpr char kTraceCodeMark = '#';
constexpr char kTraceContextSeparator = '\t';

struct TraceCode {
  const char* where;  // the layer that writes it
  const char* code;
};

// A folder's listing failed; the folder holds nothing, or what came before the failure.
// Shown: the reason ("HTTP 500", "SOAP fault 701", "no answer within 30000 ms", ...).
constexpr TraceCode kTraceBrowseFailed = {"browse", "browse-failed"};
// A folder's listing was cut short by one of the module's bounds (its time limit, the folder
// bound); the folder holds, in the server's order, what arrived before. Shown: "listing cut at
// N of M after T s", or "folder limit reached".
constexpr TraceCode kTraceListingCut = {"browse", "listing-cut"};
// An item's content stream failed. Shown: the cause ("HTTP 503", "connection refused", ...);
// context: the URL or file.
constexpr TraceCode kTraceStreamFailed = {"stream", "stream-failed"};

// ---------------------------------------------------------------------------
// The entry details component: on every item and folder the module builds from a media
// server's objects (server folders included), found only by FindComponent(kEntryDetailsId).
// Part of the entry, like its other components: destroying it destroys the entry.

constexpr uint32_t kEntryDetailsId = 0x4c680001;  // "Lh", 1

// What GetDetail answers. Texts are UTF-8, zero-ended, as the server sent them.
enum EntryDetail : int32_t {
  kDetailServerUdn = 1,       // server folders: the server's UDN, without "uuid:"
  kDetailDescriptionUrl = 2,  // server folders: where the server's description was read
  kDetailDuration = 3,        // items: the duration of the item's resource, "H+:MM:SS[.F+]"
  // Folders, after an enumeration began: why the last listing failed (the folder holds
  // nothing, or what came before the failure), as kTraceBrowseFailed shows it.
  kDetailListingFailure = 4,
  // Folders, after an enumeration began: why the last listing was cut short by a bound (the
  // folder holds what arrived before, in the server's order), as kTraceListingCut shows it.
  kDetailListingCut = 5,
  // Folders, after an enumeration began: what the last listing mended in damaged answers,
  // "R repaired, D dropped" (objects); null when its answers were whole.
  kDetailListingDamage = 6,
};

// What GetOtherResource answers of one resource; UTF-8 texts as the server sent them.
enum ResourceDetail : int32_t {
  kResourceUrl = 1,
  kResourceProtocolInfo = 2,  // "http-get:*:audio/mpeg:*"
  kResourceSize = 3,          // bytes, decimal
  kResourceDuration = 4,
  kResourceResolution = 5,  // "WxH"
  kResourceBitrate = 6,     // bytes per second
};

class EntryDetails : public Component {
 public:
  // The detail's text, or null when the entry has none (or the detail is unknown). Valid while
  // the entry lives; a listing's details until the folder's next enumeration begins.
  virtual const char* GetDetail(int32_t detail) = 0;
  // Where the entry stands among its folder's children in the order the server listed them,
  // from 0 (a clone keeps its original's); -1 for an entry that no listing made (a server folder).
  virtual int32_t GetServerPosition() = 0;
  // The item's resources other than the one its URL property names, in the server's order.
  virtual int32_t GetOtherResourceCount() = 0;
  // A text of resource `index` (0 to the count - 1), or null (no such resource or text).
  virtual const char* GetOtherResource(int32_t index, int32_t detail) = 0;
};

}  // namespace lumenhall
