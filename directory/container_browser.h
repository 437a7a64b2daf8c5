// How a folder's container is browsed: paged Browse requests to the network,
// the whole listing within one time limit, the answers gathered into records
// within the folder bound, and every failure traced.
#pragma once

#include <cstdint>

#include "directory/content_records.h"
#include "entries/folder_browse_source.h"
#include "entries/media_object_record.h"
#include "lumenhall/channel.h"  // kBrowseAnswerWaitMs and its limits, kBrowseWaitVariable
#include "platform/media_server_network/media_server_network.h"
#include "text/wide_string.h"

namespace lumenhall {

// The listing's time limit the text names (kBrowseWaitVariable's form), or
// kBrowseAnswerWaitMs when it is null or not a decimal number within the limits.
uint32_t BrowseAnswerWaitFrom(const char* text);
// The time limit the environment asks for (kBrowseWaitVariable).
uint32_t BrowseAnswerWaitFromEnvironment();

// A folder asks for at most this many pages of one container: with answers
// capped at 400 objects or more (the smallest caps seen), enough to reach the
// folder bound; and an end for servers that keep answering with something new.
constexpr int kMaxBrowsePages = 256;

// The RequestedCount of a Browse asked again after an answer with no objects
// while its TotalMatches says more are to come: servers that read
// RequestedCount 0 literally answer it with nothing, and from then on they
// send as many as they are asked for, so this is the page size of the rest of
// such a listing. 500 times kMaxBrowsePages passes the folder bound, so the
// page bound never ends a listing before the folder bound does; 500 objects
// make an answer of some hundred KiB (a DIDL-Lite object takes some hundred
// bytes), far below the answer bound, and a small page for a slow server.
constexpr uint32_t kExplicitRequestedCount = 500;

// The browse source of every folder under the network root, shared by them
// (clones included) so that none calls into a root that is gone: the root
// detaches it when it ends, and from then on every browse fails at once with
// kEntryFailed.
//
// Threads: host threads, under BrowseLock; network_ is guarded by BrowseLock.
class ContainerBrowser final : public FolderBrowseSource {
 public:
  // answerWaitMs: the time limit of one whole listing.
  ContainerBrowser(MediaServerNetwork& network, uint32_t answerWaitMs, FolderLimits limits)
      : network_(&network), answerWaitMs_(answerWaitMs), limits_(limits) {}

  // Pages through the container from where the answers so far end, until the
  // server's TotalMatches is reached, an answer brings nothing new, a Browse
  // fails (the records so far stay), or a bound ends it: the time limit, which
  // counts from the call and covers every page (a page answered in time is
  // kept whole; the next one is not waited for past the limit), the folder
  // bound or the page bound. Servers cap their answers and say so with
  // TotalMatches above what they sent. An answer with no objects while
  // TotalMatches says more are to come is asked again from the same
  // StartingIndex with kExplicitRequestedCount, and the rest of the listing
  // asks for that many; if that answer is empty too, the browse fails. The
  // next page is sent ahead (MediaServerNetwork::BrowseAhead) once an answer
  // says it is wanted and cannot take the folder past its bound, so that the
  // server answers it while this answer's objects are kept.
  //
  // Every failure is traced (kTraceBrowseFailed) and named in
  // outcome.failure; every cut by a bound is traced (kTraceListingCut,
  // "listing cut at N of M after T s" for the time limit) and named in
  // outcome.cut.
  int32_t BrowseChildren(const char16_t* serverUdn, RecordSink& out, WideString objectId,
                         ListingOutcome& outcome) override;

  // The network is gone: every later browse fails. Caller holds BrowseLock.
  void Detach() { network_ = nullptr; }

 private:
  MediaServerNetwork* network_;  // null once detached
  const uint32_t answerWaitMs_;
  const FolderLimits limits_;
};

}  // namespace lumenhall
