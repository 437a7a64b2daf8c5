// The program's texts on their own: durations as DIDL-Lite gives them, in whole seconds.
#include <gtest/gtest.h>

#include <string>

#include "host/output.h"

namespace lumenhall {
namespace host {
namespace {

TEST(HostOutput, DurationsInWholeSeconds) {
  struct Case {
    std::string text;
    int64_t seconds;
  } cases[] = {
      {"0:03:25", 205},
      {"1:00:00.600", 3601},
      {"0:00:59.499", 59},
      {"0:00:00.5", 1},
      {"12:34:56", 45296},
      {"123:00:00", 442800},
      {"0:3:25", -1},  // minutes and seconds take two digits
      {"0:60:00", -1},
      {"0:00:60", -1},
      {"", -1},
      {":00:00", -1},
      {"0:00:00.", -1},
      {"0:00:00.5x", -1},
      {"0:00:00:00", -1},
      {"-1:00:00", -1},
      {"1234567890:00:00", -1},  // more hours than any item has
      {"0:00:01.99999999999999999999999", 2},
  };
  for (const Case& each : cases) EXPECT_EQ(DurationSeconds(each.text), each.seconds) << each.text;
}

}  // namespace
}  // namespace host
}  // namespace lumenhall
