// Text conversions of the host program: the module's UTF-16 texts to UTF-8.
//
// The module has a UTF-8 codec of its own; this one is kept on purpose. The host program
// stays free of the module's code, as a host written elsewhere would be: it loads the module
// only by path (dlopen) and links none of its libraries, so it cannot call the module's
// conversions and carries this small one-way converter instead.
#pragma once

#include <string>

namespace lumenhall {
namespace host {

// UTF-8 of a zero-ended UTF-16 text; a null text is empty. A lone surrogate
// becomes U+FFFD, so the result is always valid UTF-8.
std::string Utf8FromUtf16(const char16_t* text);

}  // namespace host
}  // namespace lumenhall
