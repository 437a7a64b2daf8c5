/*
 * Sorts a resource text into local or network and builds the matching stack of streams, each layer
 * owning the one below. Local texts get a single stream without read-ahead. For the rest, a Read
 * enters at the skip-ahead cache, passes the ring and ends at the scheme stream, with a
 * forward-only layer between those two when the settings refuse byte seeks.
 */
#include "streams/open_stream_for_url.h"

#include <string>
#include <utility>

#include "platform/trace.h"
#include "streams/abortable_stream.h"
#include "streams/file_stream.h"
#include "streams/read_ahead_stream.h"
#include "streams/scheme_stream.h"
#include "streams/skip_ahead_cache_stream.h"
#include "text/conversions.h"
#include "text/wide_string.h"

namespace lumenhall {
namespace {

constexpr int32_t kRingBytes = 5242880;

bool IsLocalPath(const WideString& text) {
  if (text.Find(u":") == 1) return true;  // a drive letter
  WideString lower(text);
  lower.MakeLower();
  if (CompareWide(lower.Text(), u"file://", 7) == 0) return true;
  return text.Find(u"://") < 0;
}

// The bottom of a stack whose server refuses reading from a byte position: reads go on from
// where they stand, and every Seek that would move fails at once with NotSupported (traced
// once).
class ForwardOnlyStream final : public ByteStream, public AbortableStream {
 public:
  ForwardOnlyStream(OwnedStream inner, std::string url)
      : inner_(std::move(inner)), url_(std::move(url)) {}
  ForwardOnlyStream(const ForwardOnlyStream&) = delete;
  ForwardOnlyStream& operator=(const ForwardOnlyStream&) = delete;
  ~ForwardOnlyStream() = default;
  LUMENHALL_HOST_DESTRUCTOR(ForwardOnlyStream)

  int64_t Read(uint8_t* buffer, int64_t count) override {
    // Clears an earlier refusal, so that LastError reports the inner stream's code again.
    refused_ = false;
    const int64_t n = inner_->Read(buffer, count);
    if (n > 0) position_ += n;
    return n;
  }
  int64_t Seek(int64_t offset, int32_t origin) override {
    refused_ = false;
    // After 100 bytes read, offset 100 from the start or 0 from the current position returns 100;
    // a Seek from the end is refused whatever its offset.
    if ((origin == kSeekFromCurrent && offset == 0) ||
        (origin == kSeekFromStart && offset == position_)) {
      return position_;
    }
    if (!traced_) {
      traced_ = true;
      Trace("stream",
            "%s: its server cannot read it from a byte position: read from the start only",
            url_.c_str());
    }
    refused_ = true;
    return -1;
  }
  int32_t LastError() override { return refused_ ? kStreamNotSupported : inner_->LastError(); }
  // Passes the abort down, so that the ring's destructor can cut short a Read waiting below this
  // layer.
  void AbortTransfers() override { AbortStream(inner_.get()); }

 private:
  const OwnedStream inner_;
  const std::string url_;
  int64_t position_ = 0;  // the caller's threads take turns, as with any stream below the ring
  bool refused_ = false;
  bool traced_ = false;
};

}  // namespace

ByteStream* OpenStreamForUrl(const char16_t* text, LocalFiles local, ByteSeeks seeks) {
  ContentSettings settings;
  settings.seeks = seeks;
  return OpenStreamForUrl(text, local, settings);
}

ByteStream* OpenStreamForUrl(const char16_t* text, LocalFiles local,
                             const ContentSettings& settings) {
  WideString whole(text);
  if (IsLocalPath(whole)) {
    if (local == LocalFiles::kAllowed) return new FileStream(whole.Text());
    return new SchemeStream(whole.Text(), local);  // selects nothing: every Read fails
  }
  const std::string url = NarrowFromWide(kCodePageUtf8, whole.Text()).Text();
  OwnedStream bottom = std::make_unique<SchemeStream>(whole.Text(), local, settings);
  // Sits below the ring, which keeps its buffered bytes when this layer refuses a Seek.
  if (settings.seeks == ByteSeeks::kRefused)
    bottom = std::make_unique<ForwardOnlyStream>(std::move(bottom), url);
  return new SkipAheadCacheStream(std::make_unique<ReadAheadStream>(
      std::move(bottom), kRingBytes, ReadAheadStream::kPauseAckMs, url));
}

}  // namespace lumenhall
