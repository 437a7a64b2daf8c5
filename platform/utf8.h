// The one UTF-8 codec: UTF-8 to and from code points and UTF-16, for the text classes, the
// protocol parsers and the conversions of names.
//
// Invalid input never fails a conversion: each maximal ill-formed subsequence of UTF-8 (the
// longest start of a well-formed sequence, or one byte that starts none) and each lone
// surrogate of UTF-16 becomes one U+FFFD. Overlong forms, encoded surrogates and anything
// above U+10FFFF are ill-formed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumenhall {

constexpr char32_t kReplacementCharacter = 0xFFFD;
// Bytes of the longest UTF-8 sequence.
constexpr size_t kMaxUtf8Length = 4;

// Reads the code point at the front of a non-empty `text`: *code gets it and *length its
// bytes. False for a maximal ill-formed subsequence: then *code is U+FFFD and *length the
// bytes that it covers (at least 1).
bool DecodeUtf8(std::string_view text, char32_t* code, size_t* length);

// Writes the UTF-8 form of a code point up to U+10FFFF (at most kMaxUtf8Length bytes) and
// returns its length. Surrogate code points are written as they are; callers pass only
// scalar values.
size_t EncodeUtf8(char32_t code, char* out);

// Whole texts, with the replacement rules above.
std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace lumenhall
