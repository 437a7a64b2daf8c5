#include "framework/entry_time.h"

#include <gtest/gtest.h>

#include <ctime>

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

}  // namespace
}  // namespace lumenhall
