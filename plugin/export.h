#pragma once

// Marks one of the module's exports; everything else stays hidden.
#define LUMENHALL_EXPORT extern "C" __attribute__((visibility("default")))
