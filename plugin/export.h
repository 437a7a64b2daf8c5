#pragma once

// Marks one of the module's exports; everything else stays hidden. On Windows the
// export table comes from exports.def, which pins the eight names undecorated.
#if defined(_WIN32)
#define LUMENHALL_EXPORT extern "C"
#else
#define LUMENHALL_EXPORT extern "C" __attribute__((visibility("default")))
#endif
