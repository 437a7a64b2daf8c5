// Where a folder learns its children: the media server directory implements
// this, so that the entries build and test without it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "entries/media_object_record.h"
#include "lumenhall/host.h"
#include "text/wide_string.h"

namespace lumenhall {

// How a browse ended, beyond its records: the reasons a folder's details give
// (lumenhall/channel.h, kDetailListingFailure and kDetailListingCut), UTF-8.
// Both empty: the folder holds every child the server listed. At most one is
// set.
struct ListingOutcome {
  std::string failure;  // the browse failed; nothing, or what came before, was appended
  std::string cut;      // a bound ended it; what came first was appended, in order
  std::string damage;   // "R repaired, D dropped": objects of damaged answers mended or left out
};

// Shared by every folder of one server tree (std::shared_ptr), clones
// included, so a folder never calls into a source that is gone; the source
// outlives what stands behind it and then says so.
class FolderBrowseSource {
 public:
  virtual ~FolderBrowseSource() = default;

  // Appends one record per direct child of the container objectId on the
  // server serverUdn, in the server's order, and says in outcome how the
  // browse ended. 0, also when the browse fails (then nothing or what came
  // before the failure is appended); kEntryFailed, with nothing appended, when
  // the directory behind the source is gone for good. The caller holds
  // BrowseLock; the records belong to the caller.
  virtual int32_t BrowseChildren(const char16_t* serverUdn, std::vector<MediaObjectRecord>& out,
                                 WideString objectId, ListingOutcome& outcome) = 0;
};

}  // namespace lumenhall
