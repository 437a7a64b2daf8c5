#include "platform/local_time.h"

namespace lumenhall {

// The Windows C runtime's reentrant forms; they read the zone from TZ when it is set and from
// the system's time zone otherwise.
bool LocalTime(std::time_t value, std::tm* out) { return localtime_s(out, &value) == 0; }

bool UtcTime(std::time_t value, std::tm* out) { return gmtime_s(out, &value) == 0; }

}  // namespace lumenhall
