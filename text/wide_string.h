// Growable UTF-16 text: every text the host sees (names, property values, URLs).
#pragma once

#include <utility>

#include "text/growable_string.h"

namespace lumenhall {

class WideString : public GrowableString<char16_t> {
 public:
  using GrowableString<char16_t>::GrowableString;
  WideString() = default;
  WideString(const WideString&) = default;
  WideString(WideString&&) noexcept = default;
  WideString& operator=(const WideString& other) {
    Assign(other);
    return *this;
  }
  WideString& operator=(WideString&& other) noexcept {
    GrowableString<char16_t>::operator=(std::move(other));
    return *this;
  }

  // First position p, start <= p < Length(), where the whole pattern occurs;
  // -1 when none. An empty or null pattern matches at start when start lies
  // inside the string.
  int32_t Find(const char16_t* pattern, int32_t start = 0) const;

  // The units from start on, at most count of them (-1: all that remain); empty
  // when start is at or past the end.
  WideString Mid(int32_t start, int32_t count = -1) const;

  // Replaces every non-overlapping occurrence, scanning left to right; the
  // replacement is never scanned again. The pattern must not be empty (an empty
  // one leaves the string unchanged).
  void ReplaceAll(const char16_t* pattern, const char16_t* replacement);

  // Lower-cases A to Z and nothing else.
  void MakeLower();
};

// 0 when equal: the whole texts for n = -1, else their first n units (a text
// that ends within those n units must end at the same place in the other).
// Otherwise 1 or -1. Null counts as empty; n = 0 always gives 0.
int32_t CompareWide(const char16_t* a, const char16_t* b, int32_t n = -1);

}  // namespace lumenhall
