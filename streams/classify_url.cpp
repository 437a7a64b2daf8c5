/*
 * Cuts the scheme off a URL and compares its lower-cased copy with three known names.
 */
#include "streams/classify_url.h"

#include "text/wide_string.h"

namespace lumenhall {

UrlKind ClassifyUrl(const char16_t* url) {
  WideString text(url);
  const int32_t separator = text.Find(u"://");
  if (text.Length() == 0 || separator < 0) return kUrlOther;
  const int32_t host = separator + 3;
  if (host >= text.Length() || text.Text()[host] == u'/') return kUrlOther;
  WideString scheme = text.Mid(0, separator);
  scheme.MakeLower();
  if (CompareWide(scheme.Text(), u"http") == 0) return kUrlHttp;
  if (CompareWide(scheme.Text(), u"rtsp") == 0) return kUrlRtsp;
  if (CompareWide(scheme.Text(), u"mms") == 0) return kUrlMms;
  return kUrlOther;
}

}  // namespace lumenhall
