// How the host program reads the module's trace file: from an offset on, whole lines only,
// the cause of a failed stream from its coded line, a private file when the user names none.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "host/trace_file.h"
#include "tests/network/test_network.h"

namespace lumenhall {
namespace host {
namespace {

void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

// The trace file of that name, as the program opens it; null (and a failure) when it cannot.
std::unique_ptr<TraceFile> OpenNamed(const std::string& file) {
  setenv("LUMENHALL_TRACE", file.c_str(), 1);
  std::string error;
  std::unique_ptr<TraceFile> trace = TraceFile::Open(&error);
  EXPECT_NE(trace, nullptr) << error;
  return trace;
}

std::vector<std::string> MessagesFrom(const TraceFile& trace, int64_t* offset) {
  std::vector<std::string> messages;
  trace.ForEachLine(offset, [&](const std::string& message) { messages.push_back(message); });
  return messages;
}

TEST(HostTraceFile, ReadsTheWholeLinesTracedAfterAnOffset) {
  TemporaryFolder scratch;
  const std::string file = scratch.Path() + "/trace";
  Append(file, "1766080000 stream: #stream-failed HTTP 404\thttp://10.77.0.1:8200/old.mp3\n");
  setenv("LUMENHALL_TRACE", file.c_str(), 1);
  std::string error;
  std::unique_ptr<TraceFile> trace = TraceFile::Open(&error);
  ASSERT_NE(trace, nullptr) << error;
  int64_t before = trace->End();
  EXPECT_EQ(trace->LastStreamFailure(before), "");

  Append(file,
         "1766080001 browse: #browse-failed HTTP 500\tobject 64$1 at http://h/ctl\n"
         "1766080002 stream: #stream-failed connection refused\thttp://10.77.0.1:8200/a.mp3\n"
         "1766080003 ssdp: refused 10.0.0.9: too many devices");  // not ended yet
  EXPECT_EQ(trace->LastStreamFailure(before), "connection refused");
  EXPECT_EQ(trace->LastStreamFailure(0), "connection refused");  // the last one, not the old

  int64_t offset = before;
  EXPECT_EQ(MessagesFrom(*trace, &offset),
            (std::vector<std::string>{
                "browse: #browse-failed HTTP 500 (object 64$1 at http://h/ctl)",
                "stream: #stream-failed connection refused (http://10.77.0.1:8200/a.mp3)"}));
  EXPECT_EQ(MessagesFrom(*trace, &offset), std::vector<std::string>{});
  Append(file, "\n");
  EXPECT_EQ(MessagesFrom(*trace, &offset),
            std::vector<std::string>{"ssdp: refused 10.0.0.9: too many devices"});
  EXPECT_EQ(offset, trace->End());
  unsetenv("LUMENHALL_TRACE");
}

// The module on Windows writes its trace in text mode: each line ends in "\r\n" there.
TEST(HostTraceFile, ALineEndsAtCarriageReturnAndLineFeedToo) {
  TemporaryFolder scratch;
  const std::string file = scratch.Path() + "/trace";
  setenv("LUMENHALL_TRACE", file.c_str(), 1);
  std::string error;
  std::unique_ptr<TraceFile> trace = TraceFile::Open(&error);
  ASSERT_NE(trace, nullptr) << error;
  Append(file, "1766080002 stream: #stream-failed connection refused\thttp://h/a.mp3\r\n");
  EXPECT_EQ(trace->LastStreamFailure(0), "connection refused");
  unsetenv("LUMENHALL_TRACE");
}

// The cause is the shown text of the last line coded as a stream failure, whatever the URL
// after the tab holds; lines without that code are no stream failure.
TEST(HostTraceFile, TakesTheCauseFromTheCodedLineOnly) {
  TemporaryFolder scratch;
  const std::string file = scratch.Path() + "/trace";
  setenv("LUMENHALL_TRACE", file.c_str(), 1);
  std::string error;
  std::unique_ptr<TraceFile> trace = TraceFile::Open(&error);
  ASSERT_NE(trace, nullptr) << error;
  struct Case {
    std::string line;    // without the time
    std::string stream;  // LastStreamFailure
    std::string shown;   // as ForEachLine gives it
  } cases[] = {
      {"stream: #stream-failed server sent bytes from 16960, asked 1000000\thttp://h:80/x?a=1: b",
       "server sent bytes from 16960, asked 1000000",
       "stream: #stream-failed server sent bytes from 16960, asked 1000000 (http://h:80/x?a=1: b)"},
      {"stream: #stream-failed HTTP 503", "HTTP 503", "stream: #stream-failed HTTP 503"},
      {"stream: #stream-failed No such file: or directory\t/tmp/a: b.mp3",
       "No such file: or directory",
       "stream: #stream-failed No such file: or directory (/tmp/a: b.mp3)"},
      {"browse: #browse-failed server gone\tobject 0", "",
       "browse: #browse-failed server gone (object 0)"},
      {"stream: http://h/y: body ended", "", "stream: http://h/y: body ended"},    // no code
      {"browse: #stream-failed HTTP 500", "", "browse: #stream-failed HTTP 500"},  // not a stream's
      // A file the user named may hold anything: shown escaped.
      {"stream: #stream-failed \x1B[2Jwiped\t\x1B[2J", "%1B[2Jwiped",
       "stream: #stream-failed %1B[2Jwiped (%1B[2J)"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.line);
    int64_t before = trace->End();
    Append(file, "1766080000 " + each.line + "\n");
    EXPECT_EQ(trace->LastStreamFailure(before), each.stream);
    int64_t offset = before;
    EXPECT_EQ(MessagesFrom(*trace, &offset), std::vector<std::string>{each.shown});
  }
  unsetenv("LUMENHALL_TRACE");
}

// Without LUMENHALL_TRACE the module gets a private file that no name leads to.
TEST(HostTraceFile, APrivateFileIsHandedToTheModuleAndLeavesNothingBehind) {
  TemporaryFolder scratch;
  unsetenv("LUMENHALL_TRACE");
  setenv("TMPDIR", scratch.Path().c_str(), 1);
  std::string error;
  std::unique_ptr<TraceFile> trace = TraceFile::Open(&error);
  ASSERT_NE(trace, nullptr) << error;
  const char* named = getenv("LUMENHALL_TRACE");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(std::string(named).rfind("/proc/self/fd/", 0), 0u) << named;
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
  int64_t before = trace->End();
  // The module appends as it does to any file.
  FILE* module = std::fopen(named, "a");
  ASSERT_NE(module, nullptr);
  std::fputs("1766080000 stream: #stream-failed HTTP 410\thttp://h/a.mp3\n", module);
  std::fclose(module);
  EXPECT_EQ(trace->LastStreamFailure(before), "HTTP 410");
  unsetenv("TMPDIR");
  unsetenv("LUMENHALL_TRACE");
}

// A trace file that the program could not read what the module writes to is refused at
// once, with the reason: a FIFO would block the program, and a file the module cannot write
// would turn a failing folder into an empty one. Links are not followed.
TEST(HostTraceFile, ANamedFileThatIsNoWritableRegularFileIsRefused) {
  TemporaryFolder scratch;
  const std::string fifo = scratch.Path() + "/fifo";
  const std::string readOnly = scratch.Path() + "/read-only";
  const std::string target = scratch.Path() + "/target";
  const std::string link = scratch.Path() + "/link";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(scratch.Write("read-only", ""));
  ASSERT_EQ(chmod(readOnly.c_str(), 0400), 0);
  ASSERT_TRUE(scratch.Write("target", ""));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {fifo, "is a FIFO"},
      {scratch.Path(), "Is a directory"},
      {"/dev/null", "is not a regular file"},
      {link, "is a symbolic link"},
      {scratch.Path() + "/missing/trace", "No such file"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Root may write any file: the mode refuses only others.
  if (geteuid() != 0) all.push_back({readOnly, "Permission denied"});
  for (const Case& each : all) {
    SCOPED_TRACE(each.path);
    setenv("LUMENHALL_TRACE", each.path.c_str(), 1);
    std::string error;
    EXPECT_EQ(TraceFile::Open(&error), nullptr);
    EXPECT_NE(error.find(each.path), std::string::npos) << error;
    EXPECT_NE(error.find(each.reason), std::string::npos) << error;
  }
  EXPECT_EQ(std::filesystem::file_size(target), 0u);  // nothing went through the link
  unsetenv("LUMENHALL_TRACE");
}

// The module is handed the very file the program checked, not the name: a name that leads
// elsewhere later (a link put in its place) does not take the module's lines with it.
TEST(HostTraceFile, TheModuleWritesToTheFileTheProgramChecked) {
  TemporaryFolder scratch;
  const std::string file = scratch.Path() + "/trace";
  std::unique_ptr<TraceFile> trace = OpenNamed(file);
  ASSERT_NE(trace, nullptr);
  const std::string handed = getenv("LUMENHALL_TRACE");
  EXPECT_EQ(handed.rfind("/proc/self/fd/", 0), 0u) << handed;
  ASSERT_EQ(rename(file.c_str(), (scratch.Path() + "/moved").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", file.c_str()), 0);
  FILE* module = std::fopen(handed.c_str(), "a");
  ASSERT_NE(module, nullptr);
  std::fputs("1766080000 stream: #stream-failed HTTP 500\thttp://h/a.mp3\n", module);
  std::fclose(module);
  EXPECT_EQ(trace->LastStreamFailure(0), "HTTP 500");
  unsetenv("LUMENHALL_TRACE");
}

}  // namespace
}  // namespace host
}  // namespace lumenhall
