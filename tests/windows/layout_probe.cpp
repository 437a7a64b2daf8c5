// A test DLL built from the module's own libraries with the module's compiler and flags: it
// hands the layout hosts the objects that the volume gives only with a media server on the
// network (an item with its property sets, and the stream of a local file).
#include <memory>
#include <utility>

#include "entries/media_item_entry.h"
#include "entries/media_object_record.h"
#include "lumenhall/host.h"
#include "streams/open_stream_for_url.h"

namespace {

// An item of the module whose content is a local file: the module's items never open local
// files (a server must not make the client read them), so the probe opens its file itself.
class LocalFileItem final : public lumenhall::MediaItemEntry {
 public:
  using MediaItemEntry::MediaItemEntry;
  LUMENHALL_HOST_DESTRUCTOR(LocalFileItem)

  int32_t OpenStream(lumenhall::ByteStream** stream) override {
    *stream = lumenhall::OpenStreamForUrl(Record().GetResourceUrl()->Text(),
                                          lumenhall::LocalFiles::kAllowed);
    return *stream != nullptr ? lumenhall::kEntrySuccess : lumenhall::kEntryFailed;
  }
};

}  // namespace

// The Linux layout host (tests/plugin) loads this probe too.
#if defined(_WIN32)
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// A new item titled `title` whose resource is the local file `path`; the caller destroys it
// through its destructor slot. Its details: a duration, and one other resource.
PROBE_EXPORT lumenhall::FileSystemEntry* ProbeNewItem(const char16_t* title, const char16_t* path,
                                                      const char16_t* size) {
  lumenhall::MediaObjectRecord record;
  record.SetTitle(title);
  record.SetResourceUrl(path);
  record.SetSizeText(size);
  record.SetMimeType(u"audio/mpeg");
  record.SetClassText(u"object.item.audioItem.musicTrack");
  record.SetObjectId(u"probe-1");
  record.SetDuration("0:01:02.500");
  auto details = std::make_shared<lumenhall::RecordDetails>();
  details->otherResources.push_back(
      {"http://probe/other.mp3", "http-get:*:audio/mpeg:*", "1000", "0:01:02.500", "", "16000"});
  record.SetDetails(std::move(details));
  return new LocalFileItem(record);
}
