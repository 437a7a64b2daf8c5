// Where a folder learns its children: the media server directory implements
// this, so that the entries build and test without it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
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

// Where a browse hands its records: one at a time, in the server's order, as
// each answer comes in, so that the folder builds its children while the
// server works on the next answer. Called on the browsing thread, under
// BrowseLock.
class RecordSink {
 public:
  // Another more records are likely to follow (what the server says is still to
  // come, bounded): room for them is worth making now, but never room past
  // atMost more than what was taken so far.
  virtual void Expect(size_t more, size_t atMost) = 0;
  // The next record, taken over.
  virtual void Take(MediaObjectRecord&& record) = 0;

 protected:
  ~RecordSink() = default;
};

// A sink that keeps the records in a list, in order.
class RecordList final : public RecordSink {
 public:
  void Expect(size_t more, size_t atMost) override;
  void Take(MediaObjectRecord&& record) override { records.push_back(std::move(record)); }

  std::vector<MediaObjectRecord> records;
};

// At least doubles the list's room (within atMost), so that many small answers
// do not move the records again for each one.
inline void RecordList::Expect(size_t more, size_t atMost) {
  const size_t wanted = records.size() + more;
  if (wanted <= records.capacity()) return;
  const size_t most = records.size() + atMost;
  records.reserve(std::max(wanted, std::min(records.capacity() * 2, most)));
}

// Shared by every folder of one server tree (std::shared_ptr), clones
// included, so a folder never calls into a source that is gone; the source
// outlives what stands behind it and then says so.
class FolderBrowseSource {
 public:
  virtual ~FolderBrowseSource() = default;

  // Hands the sink one record per direct child of the container objectId on
  // the server serverUdn, in the server's order, and says in outcome how the
  // browse ended. 0, also when the browse fails (then nothing or what came
  // before the failure was handed over); kEntryFailed, with nothing handed over,
  // when the directory behind the source is gone for good. The caller holds
  // BrowseLock; the records belong to the sink.
  virtual int32_t BrowseChildren(const char16_t* serverUdn, RecordSink& out, WideString objectId,
                                 ListingOutcome& outcome) = 0;
};

}  // namespace lumenhall
