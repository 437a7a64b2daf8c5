/*
 * Searches, slices and edits UTF-16 text unit by unit; Find and ReplaceAll both match through
 * CompareWide.
 */
#include "text/wide_string.h"

namespace lumenhall {

int32_t CompareWide(const char16_t* a, const char16_t* b, int32_t n) {
  static const char16_t kEmpty[1] = {0};
  if (a == nullptr) a = kEmpty;
  if (b == nullptr) b = kEmpty;
  for (int32_t i = 0; n < 0 || i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    // Ending at a shared terminator stops the loop before it reads past either text, even for n =
    // -1.
    if (a[i] == 0) return 0;
  }
  return 0;
}

int32_t WideString::Find(const char16_t* pattern, int32_t start) const {
  if (start < 0) start = 0;
  int32_t patternLength = UnitLength(pattern);
  for (int32_t p = start; p < Length(); ++p) {
    if (patternLength == 0 || CompareWide(Text() + p, pattern, patternLength) == 0) return p;
  }
  return -1;
}

WideString WideString::Mid(int32_t start, int32_t count) const {
  if (start < 0) start = 0;
  if (start >= Length()) return WideString();
  int32_t remaining = Length() - start;
  // With length 5 and start 3, a count of 9 or -1 becomes 2.
  if (count < 0 || count > remaining) count = remaining;
  return WideString(Text() + start, count);
}

void WideString::ReplaceAll(const char16_t* pattern, const char16_t* replacement) {
  int32_t patternLength = UnitLength(pattern);
  if (patternLength == 0) return;
  // Collecting into result keeps the scanned text and pattern intact; replacing "aa" in "aaa" with
  // "b" gives "ba".
  std::u16string result;
  result.reserve(Length());
  for (int32_t p = 0; p < Length();) {
    if (CompareWide(Text() + p, pattern, patternLength) == 0) {
      if (replacement != nullptr) result.append(replacement);
      p += patternLength;
    } else {
      result.push_back(Text()[p]);
      ++p;
    }
  }
  Assign(result.c_str());
}

void WideString::MakeLower() {
  char16_t* text = MutableText();
  for (int32_t p = 0; p < Length(); ++p) {
    // One unit replaces one unit, so the length stays right without recounting.
    if (text[p] >= u'A' && text[p] <= u'Z') text[p] = static_cast<char16_t>(text[p] + (u'a' - u'A'));
  }
}

}  // namespace lumenhall
