// The component through which the lumenhall program learns what an item or
// folder knows beyond the host contract (lumenhall/channel.h).
#pragma once

#include <cstdint>
#include <memory>

#include "entries/folder_browse_source.h"
#include "entries/media_object_record.h"
#include "lumenhall/channel.h"

namespace lumenhall {

// A further base of an entry, like its property set list, but in no component
// list: the entry's FindComponent finds it by kEntryDetailsId alone, so a host
// that walks the list sees the contract's components only. Destroying it
// through its destructor slot destroys the whole entry. Answers from the
// entry's record, and for folders from the outcome of their last listing.
// One thread at a time, as the entry.
class EntryDetailsBase : public EntryDetails {
 public:
  EntryDetailsBase(const EntryDetailsBase&) = delete;
  EntryDetailsBase& operator=(const EntryDetailsBase&) = delete;

  uint32_t GetId() override { return kEntryDetailsId; }
  const char* GetDetail(int32_t detail) override;
  int32_t GetServerPosition() override { return record_->ServerPosition(); }
  int32_t GetOtherResourceCount() override;
  const char* GetOtherResource(int32_t index, int32_t detail) override;

 protected:
  // record: the entry's own, which outlives this part.
  explicit EntryDetailsBase(const MediaObjectRecord& record) : record_(&record) {}
  ~EntryDetailsBase() = default;

  // How the folder's last listing ended; replaces the one before.
  void SetListingOutcome(ListingOutcome outcome);

 private:
  const MediaObjectRecord* record_;
  std::unique_ptr<ListingOutcome> listing_;  // null while the last listing was whole
};

}  // namespace lumenhall
