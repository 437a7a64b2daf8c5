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

// The current time for many entries made in one go (a folder's population): the
// zone of local standard time is worked out once, when the clock is made, and the
// local breakdown once per second of the clock. Each reading equals
// CurrentEntryTime() at that moment as long as the zone's standard offset does not
// change while the clock is in use. One thread at a time.
class EntryClock {
 public:
  // Where the clock reads the time value (seconds since 1970, UTC): the system's
  // clock, or a test's.
  using TimeSource = std::time_t (*)();
  static std::time_t SystemTime() { return std::time(nullptr); }

  explicit EntryClock(TimeSource source = SystemTime);
  EntryTime Now();

 private:
  TimeSource source_;
  int32_t zone_;
  std::time_t second_ = -1;  // the time value of last_; -1 before the first reading
  EntryTime last_{};
};

// Offset of local standard time from UTC in whole hours at time t (local minus
// UTC, without the daylight-saving hour).
int32_t StandardZoneHours(std::time_t t);

}  // namespace lumenhall
