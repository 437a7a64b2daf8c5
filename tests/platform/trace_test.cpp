// The trace sink reads its variable once per process, so this suite is a binary of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <thread>
#include <vector>

#include "platform/trace.h"
#include "tests/support/environment.h"

namespace lumenhall {
namespace {

// Opened as binary so that the bytes are compared as the sink wrote them.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(Trace, WholeEscapedLinesFromManyThreadsIntoTheNamedFile) {
  std::string path = ::testing::TempDir() + "lumenhall-trace-" + std::to_string(::getpid());
  std::remove(path.c_str());
  ASSERT_EQ(testing::SetEnvironment(kTraceVariable, path.c_str()), 0);
  ASSERT_TRUE(TraceEnabled());

  Trace("ssdp", "refused %s: %s", "10.0.0.9", "line\r\nforged: yes\x1b[2J");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) Trace("stream", "thread %d piece %d", t, i);
    });
  for (auto& thread : threads) thread.join();
  Trace("browse", "%s", std::string(5000, 'x').c_str());
  // A line a program reads: its code first, the shown text, then a raw tab and the context;
  // a tab or line break inside either text is escaped, so neither can end or split it.
  TraceCoded(kTraceStreamFailed, "HTTP\t503", "http://h/a\tb\n1766080000 stream: forged");
  TraceCoded(kTraceBrowseFailed, "server gone", "");
  TraceCoded(kTraceListingCut, std::string(5000, 'y').c_str(), "object 0");

  std::istringstream lines(ReadAll(path));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_NE(line.find(" ssdp: refused 10.0.0.9: line\\x0D\\x0Aforged: yes\\x1B[2J"), std::string::npos) << line;
  int pieces = 0;
  while (std::getline(lines, line) && line.find(" stream: thread ") != std::string::npos) ++pieces;
  EXPECT_EQ(pieces, 200) << "every line whole, none interleaved";
  EXPECT_NE(line.find(" browse: xxx"), std::string::npos);
  EXPECT_LT(line.size(), 1100u) << "a message is cut to 1 KiB";
  const std::vector<std::string> coded = {
      " stream: #stream-failed HTTP\\x09503\thttp://h/a\\x09b\\x0A1766080000 stream: forged",
      " browse: #browse-failed server gone",
  };
  for (const std::string& expected : coded) {
    ASSERT_TRUE(std::getline(lines, line));
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the Windows runtime's text mode
    EXPECT_EQ(line.substr(line.find(' ')), expected);
  }
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.find(" browse: #listing-cut yyy"), line.find(' ')) << line;
  EXPECT_EQ(line.find('\t'), std::string::npos) << "the shown text first, cut to 1 KiB";
  EXPECT_LT(line.size(), 1100u);
  EXPECT_FALSE(std::getline(lines, line));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace lumenhall
