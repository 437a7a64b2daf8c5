// Growable 8-bit text: UTF-8 exchanged with the control point stack, file names,
// numbers formatted for display.
#pragma once

#include "text/growable_string.h"

namespace lumenhall {

class NarrowString : public GrowableString<char> {
 public:
  using GrowableString<char>::GrowableString;
  NarrowString() = default;
  NarrowString(const NarrowString&) = default;
  NarrowString& operator=(const NarrowString& other) {
    Assign(other);
    return *this;
  }

  // First position p, start <= p < Length(), holding the byte; -1 when none.
  int32_t Find(char character, int32_t start = 0) const;

};

// printf-style formatting into target; returns the new length. Output longer
// than the 16,383-byte scratch buffer is cut there, never written past it.
int32_t FormatString(NarrowString& target, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace lumenhall
