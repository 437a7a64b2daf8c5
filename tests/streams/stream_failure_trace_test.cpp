// Every way an item's content can fail reaches the host as a failure (-1 with
// a failure code, never an empty or short item), and the trace's last stream
// line names the URL and the cause: the host program shows that line to say
// why a download failed. The trace sink reads its variable once per process,
// so this suite is a binary of its own that sets it before anything traces.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/trace.h"
#include "streams/open_stream_for_url.h"
#include "streams/owned_stream.h"
#include "tests/support/environment.h"
#include "tests/support/loopback.h"
#include "tests/support/test_http_server.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

std::string TracePath() {
  static const std::string path =
      ::testing::TempDir() + "lumenhall-stream-trace-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  return path;
}

// Set before main, so that the sink finds the variable on the first line.
const bool kTraceSet = [] {
  std::remove(TracePath().c_str());
  return testing::SetEnvironment(kTraceVariable, TracePath().c_str()) == 0;
}();

struct TraceFileRemover {
  ~TraceFileRemover() { std::remove(TracePath().c_str()); }
} removeTraceFileAtExit;

// The last stream failure line ("stream: #stream-failed <cause><TAB><URL>") as "URL: cause".
std::string LastStreamLine() {
  std::ifstream in(TracePath());
  const std::string code = std::string(" stream: #") + kTraceStreamFailed.code + " ";
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    const size_t at = line.find(code);
    if (at == std::string::npos) continue;
    const std::string message = line.substr(at + code.size());
    const size_t tab = message.find('\t');
    last = tab == std::string::npos ? message
                                    : message.substr(tab + 1) + ": " + message.substr(0, tab);
  }
  return last;
}

constexpr size_t kSize = 1000000;
constexpr int64_t kFarBlock = 16 * 32768;  // beyond the read-through of a forward seek

struct Case {
  const char* what;
  std::string url;
  int64_t seekTo;     // -1: read from the start
  std::string cause;  // what the trace line says after "URL: "
  bool causeIsPrefix;
  bool readFirst = false;  // one Read from the start before the seek
};

// Reads the whole item (after the seek) and expects it to fail.
void ExpectFailure(const Case& c, LocalFiles local) {
  SCOPED_TRACE(c.what);
  OwnedStream stream(
      OpenStreamForUrl(WideFromNarrow(kCodePageUtf8, c.url.c_str()).Text(), local));
  std::vector<uint8_t> buffer(65536);
  if (c.readFirst) {
    ASSERT_GT(stream->Read(buffer.data(), static_cast<int64_t>(buffer.size())), 0);
  }
  if (c.seekTo >= 0) stream->Seek(c.seekTo, kSeekFromStart);
  int64_t n = 0;
  for (size_t i = 0; i <= kSize / buffer.size() + 1; ++i) {
    n = stream->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) break;
  }
  EXPECT_EQ(n, -1);
  EXPECT_NE(stream->LastError(), kStreamNone);
  EXPECT_NE(stream->LastError(), kStreamEndOfData);
  stream.reset();  // destruction adds no line of its own
  const std::string line = LastStreamLine();
  const std::string expected = (c.url.empty() ? std::string() : c.url + ": ") + c.cause;
  if (c.causeIsPrefix) {
    EXPECT_EQ(line.substr(0, expected.size()), expected);
  } else {
    EXPECT_EQ(line, expected);
  }
}

TEST(StreamFailureTest, EveryNetworkFailureIsAFailureAndTracedWithItsCause) {
  ASSERT_TRUE(kTraceSet);
  ASSERT_TRUE(TraceEnabled());
  TestHttpServer server(TestHttpServer::PatternContent(kSize));
  TestHttpServer elsewhere(TestHttpServer::PatternContent(kSize));
  const std::string port = std::to_string(server.Port());
  const Case cases[] = {
      {"connection refused", "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/item", -1,
       "connection refused", false},
      {"404", server.Url(HttpScript::kNotFound), -1, "HTTP 404", false},
      {"416", server.Url(HttpScript::kNotSatisfiable), -1, "HTTP 416", false},
      {"503", server.Url(HttpScript::kUnavailable), -1, "HTTP 503", false},
      {"redirect loop", server.Url(HttpScript::kRedirectChain4), -1, "too many redirects", false},
      {"redirect to a host that cannot be read",
       server.RedirectUrl("http://0x7f.1.2.3.4:" + port + "/ranges"), -1,
       "redirect to http://0x7f.1.2.3.4:" + port +
           "/ranges refused: it has a host that cannot be read",
       true},
      {"206 from the wrong start", server.Url(HttpScript::kWrongStart), kFarBlock,
       "server sent bytes from 0, asked " + std::to_string(kFarBlock), false},
      // The first request tells the size; the one after the seek, another.
      {"size changed", server.Url(HttpScript::kSizeChanges), kFarBlock,
       "size changed from " + std::to_string(kSize) + " to ", true, true},
      {"body cut short", server.Url(HttpScript::kShortBody), -1,
       "body ended at " + std::to_string(kSize / 2) + " of " + std::to_string(kSize) + " bytes",
       false},
      {"scheme not served", "rtsp://127.0.0.1/live", -1, "scheme not served", false},
      // An item whose every resource the listing refused has none.
      {"no URL", "", -1, "the item has no URL that may be opened", false},
  };
  for (const Case& c : cases) ExpectFailure(c, LocalFiles::kRefused);
  EXPECT_TRUE(elsewhere.Requests().empty());
}

#if !defined(_WIN32)
// FIFOs and devices by their POSIX names.
TEST(StreamFailureTest, LocalTextsThatAreNotReadableFilesAreFailuresWithTheirCause) {
  ASSERT_TRUE(kTraceSet);
  char folder[] = "/tmp/lumenhall-stream-local-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/fifo";
  const std::string file = std::string(folder) + "/item";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(file) << "content";
  ExpectFailure({"a FIFO", fifo, -1, "not a regular file", false}, LocalFiles::kAllowed);
  ExpectFailure({"a device", "/dev/zero", -1, "not a regular file", false}, LocalFiles::kAllowed);
  ExpectFailure({"a missing file", file + ".gone", -1, "no such file or directory", false},
                LocalFiles::kAllowed);
  ExpectFailure({"a file where local files are refused", file, -1,
                 "not an http URL, and local files are not allowed here", false},
                LocalFiles::kRefused);
  unlink(fifo.c_str());
  unlink(file.c_str());
  rmdir(folder);
}

#endif

}  // namespace
}  // namespace lumenhall
