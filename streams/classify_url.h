// Which kind of stream serves a URL.
#pragma once

#include <cstdint>

namespace lumenhall {

enum UrlKind : int32_t { kUrlHttp = 0, kUrlRtsp = 1, kUrlMms = 2, kUrlOther = 3 };

// By the scheme before the first "://", in any letter case. A text that is
// empty, has no "://", nothing after it, or an empty host part ("/" right
// after it) is kUrlOther. A null text counts as empty.
UrlKind ClassifyUrl(const char16_t* url);

}  // namespace lumenhall
