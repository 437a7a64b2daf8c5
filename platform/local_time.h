// Breaking a time value down into local time and UTC, through the system's C runtime.
#pragma once

#include <ctime>

namespace lumenhall {

// Both false (and *out untouched) when the runtime cannot break the value down.
bool LocalTime(std::time_t value, std::tm* out);
bool UtcTime(std::time_t value, std::tm* out);

}  // namespace lumenhall
