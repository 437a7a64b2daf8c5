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
  // The bar takes the width the text leaves: the line is as wide as the terminal, but for the
  // column that keeps the cursor from wrapping.
  for (int columns : {80, 120, 200}) {
    std::string wide = ProgressLine(total / 2, total, 1024 * 1024, columns);
    EXPECT_EQ(static_cast<int>(wide.size()), columns - 1) << wide;
    size_t end = wide.find("] 50%");
    ASSERT_NE(end, std::string::npos) << wide;
    EXPECT_EQ(wide.substr(0, end + 1), "[" + std::string((end - 1) / 2, '#') +
                                           std::string(end - 1 - (end - 1) / 2, '-') + "]");
  }
  // Where the bar does not fit, the numbers stay.
  std::string narrow = ProgressLine(total / 2, total, 1024 * 1024, 45);
  EXPECT_EQ(narrow.rfind("50%", 0), 0u) << narrow;
  EXPECT_EQ(ProgressLine(512, -1, 0, 80), "512 B");
}

// A download carried on (get --continue) had most of its bytes before it began: only those
// that arrived in this run make the rate, and so the time left.
TEST(HostProgressLine, TheRateCountsOnlyTheBytesThatArrivedInThisRun) {
  const int64_t mib = 1024 * 1024;
  EXPECT_DOUBLE_EQ(TransferRate(1000 * mib, 990 * mib, 10.0), 1.0 * mib);
  EXPECT_DOUBLE_EQ(TransferRate(10 * mib, 0, 10.0), 1.0 * mib);
  EXPECT_EQ(TransferRate(990 * mib, 990 * mib, 10.0), 0);  // nothing new yet
  EXPECT_EQ(TransferRate(5 * mib, 0, 0.01), 0);            // too soon to tell
  std::string line = ProgressLine(1000 * mib - 10 * mib, 1000 * mib,
                                  TransferRate(990 * mib, 980 * mib, 10.0), 200);
  EXPECT_NE(line.find("1.0 MiB/s  0:10 left"), std::string::npos) << line;
}

}  // namespace
}  // namespace host
}  // namespace lumenhall
