/*
 * Converts text between narrow code pages and UTF-16, and copies zero-terminated strings unit by
 * unit. The conversions ask the system first and fall back to UTF-8 when it fails; null text gives
 * an empty string and a negative count means up to the terminator. The four copy functions share
 * one template and do no code page conversion.
 */
#include "text/conversions.h"

#include <string>
#include <type_traits>

#include "platform/code_pages.h"
#include "platform/utf8.h"

namespace lumenhall {

namespace {

template <typename Target, typename Source>
Target* CopyUnits(const Source* source, Target* target, int32_t n) {
  if (source == nullptr) return nullptr;
  int32_t length = 0;
  while (source[length] != 0) ++length;
  // Sized for the whole source even when `n` is smaller; the caller must release it with delete[].
  if (target == nullptr) target = new Target[length + 1];
  // `n` leaves out the terminator, so a given target needs one unit more: 3 of "Probe" writes
  // "Pro" and a zero.
  int32_t copied = (n < 0 || n > length) ? length : n;
  for (int32_t i = 0; i < copied; ++i) {
    // Going through unsigned stops sign extension: char 0xE9 widens to 0x00E9, not 0xFFE9.
    target[i] = static_cast<Target>(static_cast<std::make_unsigned_t<Source>>(source[i]));
  }
  target[copied] = 0;
  return target;
}

}  // namespace

NarrowString NarrowFromWide(uint32_t codePage, const char16_t* text, int32_t count) {
  if (text == nullptr) return NarrowString();
  if (count < 0) count = WideString::UnitLength(text);
  std::string converted;
  if (!NarrowFromWideBySystem(codePage, text, count, converted)) {
    converted = Utf8FromUtf16(std::u16string_view(text, static_cast<size_t>(count)));
  }
  return NarrowString(converted.c_str());
}

WideString WideFromNarrow(uint32_t codePage, const char* text, int32_t count) {
  if (text == nullptr) return WideString();
  if (count < 0) count = NarrowString::UnitLength(text);
  std::u16string converted;
  if (!WideFromNarrowBySystem(codePage, text, count, converted)) {
    converted = Utf16FromUtf8(std::string_view(text, static_cast<size_t>(count)));
  }
  return WideString(converted.c_str());
}

char* CopyNarrow(const char* source, char* target, int32_t n) {
  return CopyUnits(source, target, n);
}
char16_t* CopyWide(const char16_t* source, char16_t* target, int32_t n) {
  return CopyUnits(source, target, n);
}
char* CopyNarrowing(const char16_t* source, char* target, int32_t n) {
  return CopyUnits(source, target, n);
}
char16_t* CopyWidening(const char* source, char16_t* target, int32_t n) {
  return CopyUnits(source, target, n);
}

}  // namespace lumenhall
