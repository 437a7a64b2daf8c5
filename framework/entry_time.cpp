#include "framework/entry_time.h"

#include "platform/local_time.h"

namespace lumenhall {

int32_t StandardZoneHours(std::time_t t) {
  std::tm local{};
  std::tm utc{};
  LocalTime(t, &local);
  UtcTime(t, &utc);
  // Reading the UTC breakdown back as local time with t's daylight flag moves it
  // by the full local offset, daylight hour included; that hour is taken off again.
  utc.tm_isdst = local.tm_isdst;
  std::time_t u = std::mktime(&utc);
  return static_cast<int32_t>((t - u) / 3600) - local.tm_isdst;
}

EntryTime EntryTimeFromValue(std::time_t value) {
  std::tm local{};
  LocalTime(value, &local);
  EntryTime record{};
  record.milliseconds = 0;
  record.second = local.tm_sec;
  record.minute = local.tm_min;
  record.hour = local.tm_hour;
  record.day = local.tm_mday;
  record.month = local.tm_mon + 1;
  record.year = local.tm_year + 1900;
  record.zone = StandardZoneHours(std::time(nullptr));
  record.daylight = local.tm_isdst;
  return record;
}

EntryTime CurrentEntryTime() {
  return EntryTimeFromValue(std::time(nullptr));
}

}  // namespace lumenhall
