#include "text/conversions.h"

#include "platform/code_pages.h"

#include <string>
#include <type_traits>

namespace lumenhall {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Utf8FromUtf16(const char16_t* text, int32_t count) {
  std::string out;
  out.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Decodes UTF-8; each maximal ill-formed subsequence becomes one U+FFFD.
std::u16string Utf16FromUtf8(const unsigned char* text, int32_t count) {
  std::u16string out;
  out.reserve(count);
  int32_t i = 0;
  while (i < count) {
    unsigned char lead = text[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int extra;
    char32_t c;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    int32_t j = i + 1;
    bool valid = true;
    for (int k = 0; k < extra; ++k, ++j) {
      unsigned char next = j < count ? text[j] : 0;
      unsigned char min = k == 0 ? low : 0x80, max = k == 0 ? high : 0xBF;
      if (j >= count || next < min || next > max) {
        valid = false;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    if (valid) {
      AppendUtf16(out, c);
    } else {
      out.push_back(kReplacement);
    }
    i = j;
  }
  return out;
}

template <typename Target, typename Source>
Target* CopyUnits(const Source* source, Target* target, int32_t n) {
  if (source == nullptr) return nullptr;
  int32_t length = 0;
  while (source[length] != 0) ++length;
  if (target == nullptr) target = new Target[length + 1];
  int32_t copied = (n < 0 || n > length) ? length : n;
  for (int32_t i = 0; i < copied; ++i) {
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
    converted = Utf8FromUtf16(text, count);
  }
  return NarrowString(converted.c_str());
}

WideString WideFromNarrow(uint32_t codePage, const char* text, int32_t count) {
  if (text == nullptr) return WideString();
  if (count < 0) count = NarrowString::UnitLength(text);
  std::u16string converted;
  if (!WideFromNarrowBySystem(codePage, text, count, converted)) {
    converted = Utf16FromUtf8(reinterpret_cast<const unsigned char*>(text), count);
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
