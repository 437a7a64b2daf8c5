#include "framework/entry_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "tests/framework/zone_scope.h"

namespace lumenhall {
namespace {

using testing::ZoneScope;

// 2005-07-01 12:34:56 UTC.
constexpr std::time_t kSummer2005 = 1120221296;

struct ZoneCase {
  const char* tz;
  int32_t hour;
  int32_t zone;
  bool daylight;
};

TEST(EntryTime, FillsLocalTimeWithStandardZoneAndDaylightFlag) {
#if defined(_WIN32)
  // The Windows C runtime reads TZ as a name, an offset and an optional daylight name, no
  // rules. With a daylight name Windows applies the United States' rules and Wine the host's,
  // so only zones without one have one answer there.
  const ZoneCase cases[] = {
      {"UTC0", 12, 0, false},
      {"CET-1", 13, 1, false},  // east of UTC
      {"EST5", 7, -5, false},   // west of UTC
      {"JST-9", 21, 9, false},
  };
#else
  const ZoneCase cases[] = {
      {"UTC0", 12, 0, false},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 14, 1, true},  // east of UTC, summer time
      {"EST5EDT,M3.2.0,M11.1.0", 8, -5, true},      // west of UTC, summer time
      {"JST-9", 21, 9, false},                      // no daylight saving at all
  };
#endif
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.tz);
    ZoneScope scope(c.tz);
    const EntryTime t = EntryTimeFromValue(kSummer2005);
    EXPECT_EQ(t.milliseconds, 0);
    EXPECT_EQ(t.second, 56);
    EXPECT_EQ(t.minute, 34);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.month, 7);
    EXPECT_EQ(t.year, 2005);
    EXPECT_EQ(t.zone, c.zone);
    EXPECT_EQ(t.daylight > 0, c.daylight);
  }
}

TEST(EntryTime, ZoneComesFromTheCurrentTimeWhateverTheSeason) {
#if defined(_WIN32)
  ZoneScope scope("CET-1");
#else
  ZoneScope scope("CET-1CEST,M3.5.0,M10.5.0/3");
#endif
  // Both in summer and in winter the standard offset is one hour.
  EXPECT_EQ(StandardZoneHours(kSummer2005), 1);
  EXPECT_EQ(StandardZoneHours(kSummer2005 - 180 * 86400), 1);
}

// What a test clock reads, one value per call; the last one again once they run out.
std::vector<std::time_t> readings;
size_t nextReading = 0;
std::time_t TestTime() {
  return readings[std::min(nextReading++, readings.size() - 1)];
}

void ExpectSameRecord(const EntryTime& a, const EntryTime& b) {
  EXPECT_EQ(a.milliseconds, b.milliseconds);
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(a.minute, b.minute);
  EXPECT_EQ(a.hour, b.hour);
  EXPECT_EQ(a.day, b.day);
  EXPECT_EQ(a.month, b.month);
  EXPECT_EQ(a.year, b.year);
  EXPECT_EQ(a.zone, b.zone);
  EXPECT_EQ(a.daylight, b.daylight);
}

// One clock for a whole populate: each reading is the record CurrentEntryTime gives at that
// moment, also across the night the clocks go back, and in one second twice.
TEST(EntryClock, EachReadingIsTheRecordOfItsMoment) {
  // 2005-10-30 01:00:00 UTC: in Central Europe 03:00 summer time becomes 02:00 winter time.
  constexpr std::time_t kChange = 1130634000;
#if defined(_WIN32)
  ZoneScope scope("CET-1");
#else
  ZoneScope scope("CET-1CEST,M3.5.0,M10.5.0/3");
#endif
  const std::time_t moments[] = {kChange - 1, kChange, kChange, kChange + 1, kSummer2005};
  readings.assign({kChange - 1});  // the clock's own start
  readings.insert(readings.end(), std::begin(moments), std::end(moments));
  nextReading = 0;
  EntryClock clock(TestTime);
  for (std::time_t moment : moments) {
    SCOPED_TRACE(moment);
    ExpectSameRecord(clock.Now(), EntryTimeFromValue(moment));
  }
#if !defined(_WIN32)
  nextReading = 1;
  const EntryTime summer = clock.Now();
  const EntryTime winter = clock.Now();
  EXPECT_EQ(summer.hour, 2);
  EXPECT_EQ(summer.minute, 59);
  EXPECT_GT(summer.daylight, 0);
  EXPECT_EQ(winter.hour, 2);
  EXPECT_EQ(winter.minute, 0);
  EXPECT_EQ(winter.daylight, 0);
  EXPECT_EQ(summer.zone, 1);
  EXPECT_EQ(winter.zone, 1);
#endif
}

// The zone is worked out once, when the clock is made; the local breakdown follows the
// system's zone at each reading.
TEST(EntryClock, ZoneIsWorkedOutWhenTheClockIsMade) {
  readings.assign({kSummer2005});
  nextReading = 0;
  std::unique_ptr<EntryClock> clock;
  {
    ZoneScope central("CET-1");
    clock = std::make_unique<EntryClock>(TestTime);
  }
  ZoneScope japan("JST-9");
  const EntryTime t = clock->Now();
  EXPECT_EQ(t.zone, 1);
  EXPECT_EQ(t.hour, 21);
}

}  // namespace
}  // namespace lumenhall
