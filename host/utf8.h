// Text conversions of the host program: the module's UTF-16 texts to UTF-8.
#pragma once

#include <string>

namespace lumenhall {
namespace host {

// UTF-8 of a zero-ended UTF-16 text; a null text is empty. A lone surrogate
// becomes U+FFFD, so the result is always valid UTF-8.
std::string Utf8FromUtf16(const char16_t* text);

}  // namespace host
}  // namespace lumenhall
