// How a folder's container is browsed: paged Browse requests to the network,
// each waited for until its deadline, the answers gathered into records within
// the folder bound, and every failure traced.
#pragma once

#include <cstdint>
#include <vector>

#include "directory/content_records.h"
#include "entries/folder_browse_source.h"
#include "entries/media_object_record.h"
#include "platform/media_server_network/media_server_network.h"
#include "text/wide_string.h"

namespace lumenhall {

// How long one Browse answer is waited for, unless the host raises it through
// kBrowseWaitVariable (decimal milliseconds from kMinBrowseAnswerWaitMs to
// kMaxBrowseAnswerWaitMs; anything else keeps the default). Some servers index
// their content before they answer the first Browse, for longer than the
// default.
constexpr uint32_t kBrowseAnswerWaitMs = 30000;
constexpr uint32_t kMinBrowseAnswerWaitMs = 1000;
constexpr uint32_t kMaxBrowseAnswerWaitMs = 600000;
constexpr const char* kBrowseWaitVariable = "LUMENHALL_BROWSE_TIMEOUT_MS";

// The wait the text names, or kBrowseAnswerWaitMs when it is null or not a
// decimal number within the bounds.
uint32_t BrowseAnswerWaitFrom(const char* text);
// The wait the environment asks for (kBrowseWaitVariable).
uint32_t BrowseAnswerWaitFromEnvironment();

// A folder asks for at most this many pages of one container: with answers
// capped at 400 objects or more (the smallest caps seen), enough to reach the
// folder bound; and an end for servers that keep answering with something new.
constexpr int kMaxBrowsePages = 256;

// The browse source of every folder under the network root, shared by them
// (clones included) so that none calls into a root that is gone: the root
// detaches it when it ends, and from then on every browse fails at once with
// kEntryFailed.
//
// Threads: host threads, under BrowseLock; network_ is guarded by BrowseLock.
class ContainerBrowser final : public FolderBrowseSource {
 public:
  ContainerBrowser(MediaServerNetwork& network, uint32_t answerWaitMs, FolderLimits limits)
      : network_(&network), answerWaitMs_(answerWaitMs), limits_(limits) {}

  // Pages through the container from where the answers so far end, until the
  // server's TotalMatches is reached, an answer brings nothing new, a Browse
  // fails (the records so far stay), or the folder bound or the page bound is
  // reached. Servers cap their answers and say so with TotalMatches above what
  // they sent. The next page is sent ahead (MediaServerNetwork::BrowseAhead)
  // once an answer says it is wanted and cannot take the folder past its bound,
  // so that the server answers it while this answer's objects are kept.
  int32_t BrowseChildren(const char16_t* serverUdn, std::vector<MediaObjectRecord>& out,
                         WideString objectId) override;

  // The network is gone: every later browse fails. Caller holds BrowseLock.
  void Detach() { network_ = nullptr; }

 private:
  MediaServerNetwork* network_;  // null once detached
  const uint32_t answerWaitMs_;
  const FolderLimits limits_;
};

}  // namespace lumenhall
