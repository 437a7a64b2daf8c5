// The download progress line on its own: it fits the terminal it is drawn on.
#include <gtest/gtest.h>

#include <string>

#include "host/progress_bar.h"

namespace lumenhall {
namespace host {
namespace {

TEST(HostProgressLine, FitsEveryWidthAndShrinksTheBarFirst) {
  const int64_t total = 300 * 1024 * 1024;
  for (int columns : {0, 1, 10, 20, 40, 60, 80, 200}) {
    SCOPED_TRACE(columns);
    for (int64_t done : {int64_t{0}, total / 3, total}) {
      std::string line = ProgressLine(done, total, 2.5 * 1024 * 1024, columns);
      EXPECT_LE(static_cast<int>(line.size()), std::max(columns - 1, 0)) << line;
    }
  }
  std::string wide = ProgressLine(total / 2, total, 1024 * 1024, 200);
  EXPECT_EQ(wide.rfind("[############------------] 50%", 0), 0u) << wide;
  // Where the bar does not fit, the numbers stay.
  std::string narrow = ProgressLine(total / 2, total, 1024 * 1024, 45);
  EXPECT_EQ(narrow.rfind("50%", 0), 0u) << narrow;
  EXPECT_EQ(ProgressLine(512, -1, 0, 80), "512 B");
}

}  // namespace
}  // namespace host
}  // namespace lumenhall
