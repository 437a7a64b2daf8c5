/*
 * Goes through stdio and flushes at once, keeping earlier stdout output in order.
 */
#include <cstdio>

#include "platform/standard_output.h"

namespace lumenhall {

void WriteStandardOutput(const char* data, size_t size) {
  std::fwrite(data, 1, size, stdout);
  std::fflush(stdout);
}

}  // namespace lumenhall
