// Conversions between 8-bit and UTF-16 text, and the plain copy routines they
// fall back on.
#pragma once

#include <cstdint>

#include "text/narrow_string.h"
#include "text/wide_string.h"

namespace lumenhall {

// Code pages named by callers. UTF-8 is converted by our own codec everywhere. ANSI
// and OEM are the system's own code pages on Windows, converted by the system
// (platform/code_pages.h); on Linux the narrow encoding is UTF-8, so they convert as UTF-8.
constexpr uint32_t kCodePageAnsi = 0;
constexpr uint32_t kCodePageOem = 1;
constexpr uint32_t kCodePageUtf8 = 65001;

// count -1 converts up to the terminator; a null text gives the empty string.
// Invalid input (a lone surrogate, a malformed UTF-8 sequence) becomes U+FFFD.
// The result ends at the first zero unit of the converted text.
NarrowString NarrowFromWide(uint32_t codePage, const char16_t* text, int32_t count = -1);
WideString WideFromNarrow(uint32_t codePage, const char* text, int32_t count = -1);

// Copy min(source length, n) units (n = -1: no limit) and a terminator into
// target. A null source gives null and writes nothing. A null target is replaced
// by a new buffer (new[]) sized for the whole source plus terminator, which the
// caller frees with delete[]. CopyNarrowing keeps the low 8 bits of each unit;
// CopyWidening turns each byte (taken as unsigned) into one unit.
char* CopyNarrow(const char* source, char* target, int32_t n = -1);
char16_t* CopyWide(const char16_t* source, char16_t* target, int32_t n = -1);
char* CopyNarrowing(const char16_t* source, char* target, int32_t n = -1);
char16_t* CopyWidening(const char* source, char16_t* target, int32_t n = -1);

}  // namespace lumenhall
