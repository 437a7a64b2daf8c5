// The main of a test binary that CTest runs as one test: it exits with
// kSkippedExitCode when any case was skipped (a test network needs root) and
// none failed, so that CTest reports the whole binary as skipped, never as
// passed; a failure always wins.
#include <gtest/gtest.h>

namespace {
constexpr int kSkippedExitCode = 77;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (result == 0 && run.skipped_test_count() > 0) return kSkippedExitCode;
  return result;
}
