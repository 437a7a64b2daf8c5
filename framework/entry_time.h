// How the entries fill the host's EntryTime records.
#pragma once

#include <ctime>

#include "lumenhall/host.h"

namespace lumenhall {

// The record for a time value (seconds since 1970, UTC): the fields of its local
// breakdown with its daylight flag, milliseconds 0, and the zone of local
// standard time taken from the current time (not from value).
EntryTime EntryTimeFromValue(std::time_t value);

// The record for the current time.
EntryTime CurrentEntryTime();

// Offset of local standard time from UTC in whole hours at time t (local minus
// UTC, without the daylight-saving hour).
int32_t StandardZoneHours(std::time_t t);

}  // namespace lumenhall
