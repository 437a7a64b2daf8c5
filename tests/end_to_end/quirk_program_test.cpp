// The quirks of the servers people own, through the program as a user meets them: `lumenhall
// ls`, `info` and `cat` against the quirk server, found by its description URL. One row per
// quirk; each row also prints what the program did, so that a run shows the whole table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tests/end_to_end/program_run.h"
#include "tests/end_to_end/quirk_network.h"

namespace lumenhall {
namespace {

const std::string kRoot = std::string("/") + kQuirkServer;

// The program's own trace file, not the one of this process's module layers.
class QuirkProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* trace = std::getenv("LUMENHALL_TRACE")) trace_ = trace;
    unsetenv("LUMENHALL_TRACE");
  }
  void TearDown() override {
    if (!trace_.empty()) setenv("LUMENHALL_TRACE", trace_.c_str(), 1);
  }

  ProgramResult Run(const QuirkNetwork& net, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"--server", net.server->DescriptionUrl(), "--wait",
                                    kServerWait};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram(all);
  }

 private:
  std::string trace_;
};

// One line of what a run gave, for the table the test prints.
std::string Summary(const ProgramResult& result) {
  auto first = [](const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.size() > 160) line = line.substr(0, 160) + "...";
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    return line;
  };
  return "exit " + std::to_string(result.status) + ", " + std::to_string(Lines(result.out).size()) +
         " lines / " + std::to_string(result.out.size()) + " bytes out (" + first(result.out) +
         "), err (" + first(result.err) + ")";
}

TEST_F(QuirkProgram, EachQuirkThroughLsInfoAndCat) {
  USE_QUIRK_NETWORK(net);
  const QuirkContents& contents = net.contents;
  constexpr size_t kAny = std::numeric_limits<size_t>::max();
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> lines;  // standard output's lines exactly, when not empty
    size_t lineCount;                // else this many lines, unless kAny
    const std::string* bytes;        // else standard output exactly these bytes, unless null
    std::string line;                // and this line among them, unless empty
    // The warning on standard error of an answer the module mended; none when null.
    const char* warning = nullptr;
  };
  const Row rows[] = {
      {"one bare '&' in one title",
       {"ls", kRoot + "/ampersand"},
       0,
       {"One", "Three", "Tom & Jerry"},
       kAny,
       nullptr,
       "",
       "lumenhall: warning: /Quirks/ampersand: the server's answers were damaged: 1 repaired, "
       "0 dropped (--verbose names them)"},
      {"one Latin-1 byte in one title",
       {"ls", kRoot + "/latin1"},
       0,
       {"Caf\xEF\xBF\xBD", "One", "Three"},
       kAny,
       nullptr,
       "",
       "lumenhall: warning: /Quirks/latin1: the server's answers were damaged: 1 repaired, "
       "0 dropped (--verbose names them)"},
      {"a <container> whose class is \"1\"",
       {"ls", kRoot + "/classes"},
       0,
       {"odd/", "track"},
       kAny,
       nullptr,
       ""},
      {"... and what it holds", {"ls", kRoot + "/classes/odd"}, 0, {"inside"}, kAny, nullptr, ""},
      {"... with the class as sent",
       {"info", kRoot + "/classes/odd"},
       0,
       {},
       kAny,
       nullptr,
       "class: 1"},
      {"a res naming the client's loopback",
       {"cat", kRoot + "/loopback/secret"},
       1,
       {},
       0,
       nullptr,
       ""},
      {"a res naming 0.0.0.0: the server's host",
       {"info", kRoot + "/unspecified/track"},
       0,
       {},
       kAny,
       nullptr,
       "url: " + net.server->ContentUrl("track")},
      {"... and its content",
       {"cat", kRoot + "/unspecified/track"},
       0,
       {},
       kAny,
       &contents.track,
       ""},
      {"a transcode first, the original second",
       {"info", kRoot + "/several/movie"},
       0,
       {},
       kAny,
       nullptr,
       "url: " + net.server->ContentUrl("original")},
      {"... the original's content",
       {"cat", kRoot + "/several/movie"},
       0,
       {},
       kAny,
       &contents.original,
       ""},
      {"one res per interface",
       {"cat", kRoot + "/several/interfaces"},
       0,
       {},
       kAny,
       &contents.track,
       ""},
      {"a redirect to another port",
       {"cat", kRoot + "/redirects/other port"},
       0,
       {},
       kAny,
       &contents.track,
       ""},
      {"a redirect to another host of the network",
       {"cat", kRoot + "/redirects/other host"},
       0,
       {},
       kAny,
       &contents.track,
       ""},
      {"a redirect to the client's loopback",
       {"cat", kRoot + "/redirects/home"},
       1,
       {},
       0,
       nullptr,
       ""},
      {"500 objects per answer at most", {"ls", kRoot + "/capped"}, 0, {}, 1200, nullptr, "C 1200"},
      {"StartingIndex ignored", {"ls", kRoot + "/ignores-start"}, 0, {}, 500, nullptr, "C 500"},
      {"TotalMatches 0", {"ls", kRoot + "/total-zero"}, 0, {}, 30, nullptr, "Z 30"},
      {"TotalMatches far above what there is",
       {"ls", kRoot + "/total-lies"},
       0,
       {},
       30,
       nullptr,
       "T 30"},
      {"no NumberReturned", {"ls", kRoot + "/no-number"}, 0, {}, 1200, nullptr, "C 1200"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult result = Run(net, row.arguments);
    std::printf("quirk row: %s: %s\n", row.name, Summary(result).c_str());
    EXPECT_EQ(result.status, row.status) << result.err;
    if (!row.lines.empty()) {
      EXPECT_EQ(Lines(result.out), row.lines);
    }
    if (row.lineCount != kAny) {
      EXPECT_EQ(Lines(result.out).size(), row.lineCount);
    }
    if (row.bytes != nullptr) {
      EXPECT_TRUE(result.out == *row.bytes) << result.out.size();
    }
    if (!row.line.empty()) {
      EXPECT_TRUE(HasLine(result.out, row.line)) << result.out;
    }
    if (row.warning != nullptr) {
      EXPECT_TRUE(HasLine(result.err, row.warning)) << result.err;
    } else {
      EXPECT_EQ(result.err.find("warning:"), std::string::npos) << result.err;
    }
    // Nothing of the client's own service ever reaches the output.
    EXPECT_EQ(result.out.find(contents.own.substr(0, 64)), std::string::npos);
  }
}

// A server that reads RequestedCount 0 literally: the listing must ask again with a count.
TEST_F(QuirkProgram, AnEmptyAnswerThatIsNotEmptyIsNoEmptyFolder) {
  USE_QUIRK_NETWORK(net);
  net.server->ClearBrowses();
  const ProgramResult result = Run(net, {"ls", kRoot + "/literal"});
  std::printf("quirk row: RequestedCount 0 read literally: %s\n", Summary(result).c_str());
  bool askedWithACount = false;
  for (const QuirkBrowse& browse : net.server->Browses()) {
    if (browse.requestedCount > 0) askedWithACount = true;
  }
  EXPECT_TRUE(askedWithACount) << "no Browse asked again with an explicit RequestedCount";
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Lines(result.out).size(), 12u);
}

}  // namespace
}  // namespace lumenhall
