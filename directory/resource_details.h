// What a content record keeps of an item's resources beyond the one it names:
// the duration of that one and the others whole, for the entry's details
// (lumenhall/channel.h).
#pragma once

#include <cstddef>

#include "entries/media_object_record.h"
#include "upnp/content_directory/content_directory.h"

namespace lumenhall {

// Keeps in the record the duration of `chosen` (the resource the record names,
// one of the object's, or null) and every other resource of the object, in the
// server's order. Records without other resources share nothing.
void KeepResourceDetails(const ContentObject& object, const ContentResource* chosen,
                         MediaObjectRecord& record);

// The bytes of text KeepResourceDetails keeps at most for the object, and the
// bytes a record's kept details take: what the folder bound counts beside the
// record's UTF-16 texts.
size_t ResourceDetailBytesAtMost(const ContentObject& object);
size_t DetailTextBytes(const MediaObjectRecord& record);

}  // namespace lumenhall
