/*
 * Converts times with the reentrant POSIX calls, whose null result becomes false.
 */
#include "platform/local_time.h"

namespace lumenhall {

bool LocalTime(std::time_t value, std::tm* out) { return localtime_r(&value, out) != nullptr; }

bool UtcTime(std::time_t value, std::tm* out) { return gmtime_r(&value, out) != nullptr; }

}  // namespace lumenhall
