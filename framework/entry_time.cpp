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

namespace {

// The record for a time value with the zone given.
EntryTime EntryTimeInZone(std::time_t value, int32_t zone) {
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
  record.zone = zone;
  record.daylight = local.tm_isdst;
  return record;
}

}  // namespace

EntryTime EntryTimeFromValue(std::time_t value) {
  return EntryTimeInZone(value, StandardZoneHours(std::time(nullptr)));
}

EntryTime CurrentEntryTime() {
  return EntryTimeFromValue(std::time(nullptr));
}

EntryClock::EntryClock(TimeSource source)
    : source_(source), zone_(StandardZoneHours(source())) {}

EntryTime EntryClock::Now() {
  const std::time_t now = source_();
  if (now != second_) {
    last_ = EntryTimeInZone(now, zone_);
    second_ = now;
  }
  return last_;
}

}  // namespace lumenhall
