// The notice of a slow listing on its own: a watch that lasts past its time says so once, a
// watch that ends first says nothing, and watches that come and go on many threads while the
// notice's thread waits for one of them never touch one that ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/slow_notice.h"
#include "tests/network/test_network.h"

namespace lumenhall {
namespace host {
namespace {

// Standard error into a file while it lives.
class CapturedErrors {
 public:
  CapturedErrors() : path_(folder_.Path() + "/stderr") {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~CapturedErrors() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  std::string Text() const {
    std::fflush(stderr);
    std::ifstream stream(path_);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
  }

 private:
  TemporaryFolder folder_;
  std::string path_;
  int saved_ = -1;
};

TEST(HostSlowNotice, SaysOnceWhatAWatchThatLastsWaitsFor) {
  CapturedErrors errors;
  SlowNotice notice(0);
  {
    SlowNotice::Watch lasting(&notice, "lumenhall: /S/Music: the server is still answering");
    // Bounded: the notice's thread writes at once, as its time is now.
    for (int look = 0; look < 1000 && errors.Text().empty(); ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_EQ(errors.Text(), "lumenhall: /S/Music: the server is still answering\n");
  SlowNotice::Watch nothing(nullptr, "no notice, nothing watched");
}

// Each watch's time is an hour away: none says anything, however they come and go, and the
// notice's thread, waiting for the first one's time, never reads one that ended.
TEST(HostSlowNotice, WatchesThatEndInTimeSayNothingOnAnyThread) {
  CapturedErrors errors;
  {
    SlowNotice notice(3600 * 1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&notice] {
        for (int i = 0; i < 2000; ++i) SlowNotice::Watch watch(&notice, "never");
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(errors.Text(), "");
}

}  // namespace
}  // namespace host
}  // namespace lumenhall
