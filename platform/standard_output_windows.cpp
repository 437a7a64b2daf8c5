#include <windows.h>

#include <cstdio>

#include "platform/standard_output.h"

namespace lumenhall {

void WriteStandardOutput(const char* data, size_t size) {
  // Past the C runtime, whose text-mode stdout would turn "\r\n" into "\r\r\n".
  std::fflush(stdout);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  while (size > 0) {
    DWORD written = 0;
    const DWORD piece = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    if (!WriteFile(output, data, piece, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

}  // namespace lumenhall
