/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Each whole-text function loops over
 * its input, one advancing by the length DecodeUtf8 reports, the other appending what EncodeUtf8
 * wrote. Ill-formed input has already become U+FFFD by then, so neither loop needs an error path.
 */
#include "platform/utf8.h"

namespace lumenhall {

bool DecodeUtf8(std::string_view text, char32_t* code, size_t* length) {
  // Unsigned, because a plain char may be negative from 0x80 up and would then pass the ASCII
  // test.
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    *code = lead;
    *length = 1;
    return true;
  }
  size_t extra;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  // 0xC0 and 0xC1 could only start overlong forms, so they count as invalid leads.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    *code = kReplacementCharacter;
    *length = 1;
    return false;
  }
  size_t at = 1;
  // Stops at the first byte that does not fit and leaves it unconsumed: E2 82 41 gives length 2,
  // and the next call reads 41 as "A".
  for (; at <= extra; ++at) {
    const unsigned char min = at == 1 ? low : 0x80, max = at == 1 ? high : 0xBF;
    if (at >= text.size()) break;
    const unsigned char next = static_cast<unsigned char>(text[at]);
    if (next < min || next > max) break;
    value = (value << 6) | (next & 0x3F);
  }
  *length = at;
  if (at <= extra) {
    *code = kReplacementCharacter;
    return false;
  }
  *code = value;
  return true;
}

size_t EncodeUtf8(char32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  // Enough for any input: no sequence yields more units than it has bytes.
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code;
    size_t length;
    DecodeUtf8(text, &code, &length);
    text.remove_prefix(length);
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    // A high surrogate without its partner falls to the next branch, and the unit after it is
    // still examined by itself.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = kReplacementCharacter;
    }
    char bytes[kMaxUtf8Length];
    out.append(bytes, EncodeUtf8(code, bytes));
  }
  return out;
}

}  // namespace lumenhall
