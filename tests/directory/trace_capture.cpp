/*
 * Points the trace variable at a file named after the process id, so test binaries running side by
 * side keep their lines apart. Every query reads that file again from the start. A mark is a line
 * count, used later as an index into the newer, longer list.
 */
#include "tests/directory/trace_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/trace.h"
#include "tests/support/environment.h"

namespace lumenhall::testing {
namespace {

struct TraceFile {
  TraceFile() : path("/tmp/lumenhall-directory-test-" + std::to_string(getpid()) + ".trace") {
    std::remove(path.c_str());
    SetEnvironment(kTraceVariable, path.c_str());
  }
  ~TraceFile() { std::remove(path.c_str()); }
  std::string path;
};

// Made before main, so before the first line is traced.
TraceFile traceFile;

std::vector<std::string> AllLines() {
  std::vector<std::string> lines;
  std::ifstream in(traceFile.path);
  for (std::string line; std::getline(in, line);) {
    size_t space = line.find(' ');
    lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return lines;
}

}  // namespace

std::vector<std::string> TraceLinesSince(size_t mark) {
  std::vector<std::string> lines = AllLines();
  // Of 5 lines, mark 3 gives the last two and mark 5 gives none.
  if (mark >= lines.size()) return {};
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end());
}

size_t TraceMark() {
  return AllLines().size();
}

}  // namespace lumenhall::testing
