// The process's standard output as the system holds it.
#pragma once

#include <cstddef>

namespace lumenhall {

// Writes the bytes to standard output as they are, whatever mode the C runtime's stdout is in
// (on Windows a text-mode stdout would add a CR before every LF), after what the runtime's
// stdout holds: that is flushed first. Nothing happens when the process has no standard output.
void WriteStandardOutput(const char* data, size_t size);

}  // namespace lumenhall
