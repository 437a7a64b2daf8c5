#include "streams/open_stream_for_url.h"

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

}  // namespace

ByteStream* OpenStreamForUrl(const char16_t* text, LocalFiles local,
                             const ContentSettings& settings) {
  WideString whole(text);
  if (IsLocalPath(whole)) {
    if (local == LocalFiles::kAllowed) return new FileStream(whole.Text());
    return new SchemeStream(whole.Text(), local);  // selects nothing: every Read fails
  }
  return new SkipAheadCacheStream(std::make_unique<ReadAheadStream>(
      std::make_unique<SchemeStream>(whole.Text(), local, settings), kRingBytes,
      ReadAheadStream::kPauseAckMs, NarrowFromWide(kCodePageUtf8, whole.Text()).Text()));
}

}  // namespace lumenhall
