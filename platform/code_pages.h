// The system's own converters for its ANSI (0) and OEM (1) code pages. UTF-8 (65001) is always
// converted by our own codec, the same on every system.
#pragma once

#include <cstdint>
#include <string>

namespace lumenhall {

// Converts count units of text with the system's converter of codePage into out. False when
// the system has no converter of its own for that code page (on Linux the narrow encoding is
// UTF-8: the caller converts as UTF-8) or the conversion failed.
bool NarrowFromWideBySystem(uint32_t codePage, const char16_t* text, int32_t count,
                            std::string& out);
bool WideFromNarrowBySystem(uint32_t codePage, const char* text, int32_t count,
                            std::u16string& out);

}  // namespace lumenhall
