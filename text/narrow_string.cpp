/*
 * Searches narrow text for a byte and formats printf-style text through a stack buffer into a
 * string.
 */
#include "text/narrow_string.h"

#include <cstdarg>
#include <cstdio>

namespace lumenhall {

int32_t NarrowString::Find(char character, int32_t start) const {
  if (start < 0) start = 0;
  for (int32_t p = start; p < Length(); ++p) {
    if (Text()[p] == character) return p;
  }
  return -1;
}

int32_t FormatString(NarrowString& target, const char* format, ...) {
  constexpr int kScratchSize = 16384;
  char scratch[kScratchSize];
  va_list arguments;
  va_start(arguments, format);
  // Writing to scratch first lets an argument point into target's own text, which Assign replaces
  // only afterwards.
  int written = std::vsnprintf(scratch, kScratchSize, format == nullptr ? "" : format, arguments);
  va_end(arguments);
  if (written < 0) scratch[0] = '\0';
  target.Assign(scratch);
  return target.Length();
}

}  // namespace lumenhall
