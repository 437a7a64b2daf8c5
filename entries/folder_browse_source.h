// Where a folder learns its children: the media server directory implements
// this, so that the entries build and test without it.
#pragma once

#include <cstdint>

#include "entries/media_object_record.h"
#include "text/wide_string.h"

namespace lumenhall {

class FolderBrowseSource {
 public:
  // Appends one record per direct child of the container objectId on the
  // server serverUdn, in the server's order; appends nothing when the browse
  // fails in any way. Always 0. The caller holds BrowseLock; the records
  // belong to the caller.
  virtual int32_t BrowseChildren(const char16_t* serverUdn, std::vector<MediaObjectRecord>& out,
                                 WideString objectId) = 0;

 protected:
  // Not owned by the folders that use it.
  virtual ~FolderBrowseSource() = default;
};

}  // namespace lumenhall
