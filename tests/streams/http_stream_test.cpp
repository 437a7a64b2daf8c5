#include "streams/http_stream.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/test_http_server.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

constexpr int64_t kSize = 100000;
constexpr uint32_t kShortStepMs = 200;  // for the cases that wait out a stall

class HttpStreamTest : public ::testing::Test {
 protected:
  HttpStreamTest() : content_(TestHttpServer::PatternContent(kSize)), server_(content_) {}

  std::unique_ptr<HttpStream> Open(HttpScript script,
                                   uint32_t stepMs = HttpStream::kTransferStepMs) {
    WideString url = WideFromNarrow(kCodePageUtf8, server_.Url(script).c_str());
    return std::make_unique<HttpStream>(url.Text(), stepMs);
  }

  // The Range header of each request, with its verb: "GET bytes= 0-".
  std::vector<std::string> Ranges() {
    std::vector<std::string> ranges;
    for (const auto& request : server_.Requests()) {
      ranges.push_back(request.line.substr(0, request.line.find(' ')) + " " +
                       request.Header("Range"));
    }
    return ranges;
  }

  void ExpectContent(const std::vector<uint8_t>& bytes, int64_t at) {
    ASSERT_LE(at + static_cast<int64_t>(bytes.size()), kSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content_.begin() + at)) << "at " << at;
  }

  std::vector<uint8_t> content_;
  TestHttpServer server_;
};

TEST_F(HttpStreamTest, FirstRequestAsksFromZeroWithTheFixedHeaders) {
  auto stream = Open(HttpScript::kRanges);
  std::vector<uint8_t> bytes(1000);
  ASSERT_EQ(stream->Read(bytes.data(), 1000), 1000);
  EXPECT_EQ(stream->LastError(), kStreamNone);
  ExpectContent(bytes, 0);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "GET /ranges HTTP/1.1");
  std::vector<std::string> expected = {"Host: 127.0.0.1:" + std::to_string(server_.Port()),
                                       "Accept: */*", "User-Agent: Tavo Vireland",
                                       "Range: bytes= 0-"};
  EXPECT_EQ(requests[0].headers, expected);
  // The size came with the answer: no HEAD, and the open request goes on.
  EXPECT_EQ(stream->Seek(0, kSeekFromCurrent), 1000);
  ASSERT_EQ(stream->Read(bytes.data(), 1000), 1000);
  ExpectContent(bytes, 1000);
  EXPECT_EQ(stream->Seek(0, kSeekFromEnd), kSize);
  EXPECT_EQ(Ranges(), std::vector<std::string>{"GET bytes= 0-"});
}

TEST_F(HttpStreamTest, LearnsTheSizeFromTheFirstAnswerThatTellsIt) {
  struct Case {
    HttpScript script;
    int64_t end;       // what Seek (0, 2) returns after a first Read
    int32_t endError;  // and its error code
    std::vector<std::string> ranges;
  } cases[] = {
      {HttpScript::kRanges, kSize, kStreamNone, {"GET bytes= 0-"}},
      {HttpScript::kLengthOnly, kSize, kStreamNone, {"GET bytes= 0-"}},
      {HttpScript::kRangeTotalOnly, kSize, kStreamNone, {"GET bytes= 0-"}},
      // "*" leaves the size open: the seek asks again with HEAD, which leaves
      // it open too, and a size left open cannot be sought in.
      {HttpScript::kRangeStarOnly, -1, kStreamNotSupported, {"GET bytes= 0-", "HEAD bytes= 1000-"}},
      {HttpScript::kNoLength, -1, kStreamNotSupported, {"GET bytes= 0-"}},
      {HttpScript::kIgnoresRange, kSize, kStreamNone, {"GET bytes= 0-"}},
      {HttpScript::kRedirect, kSize, kStreamNone, {"GET bytes= 0-", "GET bytes= 0-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TestHttpServer::PathOf(c.script));
    server_.ClearRequests();
    auto stream = Open(c.script);
    std::vector<uint8_t> bytes(1000);
    ASSERT_EQ(stream->Read(bytes.data(), 1000), 1000);
    ExpectContent(bytes, 0);
    EXPECT_EQ(stream->Seek(0, kSeekFromEnd), c.end);
    EXPECT_EQ(stream->LastError(), c.endError);
    EXPECT_EQ(Ranges(), c.ranges);
  }
}

// The size comes with the GET from the target, and the Read there goes on
// with that answer; HEAD only where that answer cannot tell it.
TEST_F(HttpStreamTest, SeekBeforeAnyRequestAsksFromTheTargetAndTheReadGoesOnWithThatAnswer) {
  struct Case {
    const char* what;
    HttpScript script;
    int64_t target;
    int64_t result;
    int32_t error;
    std::vector<std::string> ranges;
  } cases[] = {
      {"ranges", HttpScript::kRanges, 4096, 4096, kStreamNone, {"GET bytes= 4096-"}},
      // The bytes before the position are skipped, never delivered as the
      // bytes at the position.
      {"range ignored", HttpScript::kIgnoresRange, 4096, 4096, kStreamNone, {"GET bytes= 4096-"}},
      {"past the end: 416", HttpScript::kRanges, kSize + 5, kSize, kStreamEndOfData,
       {"GET bytes= 100005-", "HEAD bytes= 0-"}},
      {"size left open", HttpScript::kRangeStarOnly, 4096, -1, kStreamNotSupported,
       {"GET bytes= 4096-", "HEAD bytes= 0-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.ClearRequests();
    auto stream = Open(c.script);
    EXPECT_EQ(stream->Seek(c.target, kSeekFromStart), c.result);
    EXPECT_EQ(stream->LastError(), c.error);
    if (c.error == kStreamNone) {
      std::vector<uint8_t> bytes(5000);
      ASSERT_EQ(stream->Read(bytes.data(), 5000), 5000);
      ExpectContent(bytes, c.target);
    }
    EXPECT_EQ(Ranges(), c.ranges);
  }
}

TEST_F(HttpStreamTest, SeekClampsToTheResourceAndKeepsTheRequestWhenItStays) {
  auto stream = Open(HttpScript::kRanges);
  uint8_t byte;
  ASSERT_EQ(stream->Read(&byte, 1), 1);
  struct Step {
    int64_t offset;
    int32_t origin;
    int64_t result;
    int32_t error;
  } steps[] = {
      {0, kSeekFromCurrent, 1, kStreamNone},      // stays: request kept
      {5, 3, 1, kStreamNotSupported},             // unknown origin: kept
      {-5, kSeekFromStart, 0, kStreamEndOfData},  // before the start
      {kSize + 5, kSeekFromStart, kSize, kStreamEndOfData},
      {-10, kSeekFromEnd, kSize - 10, kStreamNone},
      {-kSize, kSeekFromCurrent, 0, kStreamEndOfData},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.offset);
    EXPECT_EQ(stream->Seek(s.offset, s.origin), s.result);
    EXPECT_EQ(stream->LastError(), s.error);
    if (s.error == kStreamNotSupported) {
      ASSERT_EQ(stream->Read(&byte, 1), 1);  // read on from the open request
      EXPECT_EQ(byte, content_[1]);
      stream->Seek(1, kSeekFromStart);
    }
  }
  EXPECT_EQ(Ranges(), std::vector<std::string>{"GET bytes= 0-"});
}

TEST_F(HttpStreamTest, ReadAtTheEndFailsWithTheServersRefusalAndAsksFromThePositionAgain) {
  auto stream = Open(HttpScript::kRanges);
  EXPECT_EQ(stream->Seek(0, kSeekFromEnd), kSize);
  uint8_t byte;
  EXPECT_EQ(stream->Read(&byte, 1), -1);  // 416
  EXPECT_EQ(stream->LastError(), kStreamFailed);
  EXPECT_EQ(stream->Read(&byte, 1), -1);
  // The size came with a GET from the position, which the Read at the end
  // cannot go on with.
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"GET bytes= 0-", "GET bytes= 100000-",
                                                "GET bytes= 100000-"}));
}

// Only 200 and 206 carry content (an error page is not the item), and a
// redirection is followed only where the origin rule allows it.
TEST_F(HttpStreamTest, RefusedRequestsFailEachReadAndTeachNoSize) {
  TestHttpServer elsewhere(content_);
  const std::string port = std::to_string(server_.Port());
  for (const std::string& url : {
           server_.Url(HttpScript::kNotFound), server_.Url(HttpScript::kNotSatisfiable),
           server_.Url(HttpScript::kUnavailable), server_.Url(HttpScript::kRedirectChain4),
           server_.Url(HttpScript::kRedirectToHttps),
           server_.RedirectUrl("http://0x7f.1.2.3.4:" + port + "/ranges"),  // unreadable
       }) {
    SCOPED_TRACE(url);
    HttpStream stream(WideFromNarrow(kCodePageUtf8, url.c_str()).Text());
    uint8_t byte;
    EXPECT_EQ(stream.Read(&byte, 1), -1);
    EXPECT_EQ(stream.LastError(), kStreamFailed);
    EXPECT_EQ(stream.Read(&byte, 0), -1);  // a new request, refused again
    // The refusal's own Content-Length is not the size of the resource.
    EXPECT_EQ(stream.Seek(0, kSeekFromEnd), -1);
    EXPECT_EQ(stream.LastError(), kStreamNotOpen);
  }
  EXPECT_TRUE(elsewhere.Requests().empty());
}

// An answer must agree with what the stream knows: a 206 starts at the
// position, every answer tells the same size, a body runs to the size.
TEST_F(HttpStreamTest, AnswersThatDisagreeWithWhatIsKnownFail) {
  struct Case {
    const char* what;
    HttpScript script;
    bool readFirst;  // a Read of 1000 bytes before the seek to kAt, else a Seek to the end
  } cases[] = {
      {"206 from the wrong start", HttpScript::kWrongStart, true},
      {"size changed between GETs", HttpScript::kSizeChanges, true},
      {"GET total differs from the size asked before", HttpScript::kSizeChanges, false},
      {"body cut short", HttpScript::kShortBody, true},
  };
  constexpr int64_t kAt = 50000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto stream = Open(c.script);
    std::vector<uint8_t> bytes(kSize);
    if (c.readFirst) {
      ASSERT_EQ(stream->Read(bytes.data(), 1000), 1000);
    } else {
      ASSERT_GT(stream->Seek(0, kSeekFromEnd), kAt);  // the size as that answer tells it
    }
    ASSERT_EQ(stream->Seek(kAt, kSeekFromStart), kAt);
    // A body cut short is a failure only where it ends before the size.
    EXPECT_EQ(stream->Read(bytes.data(), kSize - kAt), -1);
    EXPECT_EQ(stream->LastError(), kStreamFailed);
    EXPECT_EQ(stream->Seek(0, kSeekFromCurrent), kAt);  // a failed Read moves nothing
  }
}

// Only silence ends a transfer: a server that sends a little at a time, with
// gaps far below the step time, is read to the end however long that takes.
TEST_F(HttpStreamTest, SlowButSteadyServerIsWaitedFor) {
  constexpr uint32_t kStepMs = 15 * kTricklePauseMs;
  constexpr int64_t kCount = 32 * kTricklePiece;  // a transfer step of 32 pauses: over 2 steps
  auto stream = Open(HttpScript::kTrickle, kStepMs);
  std::vector<uint8_t> bytes(kCount);
  ASSERT_EQ(stream->Read(bytes.data(), kCount), kCount);
  ExpectContent(bytes, 0);
  EXPECT_EQ(stream->LastError(), kStreamNone);
}

TEST_F(HttpStreamTest, ReadOfNothingOpensARequest) {
  auto stream = Open(HttpScript::kRanges);
  uint8_t byte;
  EXPECT_EQ(stream->Read(&byte, 0), 0);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(HttpStreamTest, ConnectionClosedEarlyFailsAndTheNextReadResumesAtThePosition) {
  auto stream = Open(HttpScript::kCloseEarly);
  std::vector<uint8_t> bytes(kSize);
  ASSERT_EQ(stream->Read(bytes.data(), 1000), 1000);
  EXPECT_EQ(stream->Read(bytes.data(), kSize), -1);  // half of the body, then closed
  EXPECT_EQ(stream->LastError(), kStreamFailed);
  EXPECT_EQ(stream->Seek(0, kSeekFromCurrent), 1000);  // a failed Read moves nothing
  ASSERT_EQ(stream->Read(bytes.data(), 1000), 1000);
  bytes.resize(1000);
  ExpectContent(bytes, 1000);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"GET bytes= 0-", "GET bytes= 1000-"}));
}

TEST_F(HttpStreamTest, StalledTransferTimesOutAndFailsEveryLaterRead) {
  for (HttpScript script : {HttpScript::kStallAfterHead, HttpScript::kStallMidBody}) {
    SCOPED_TRACE(TestHttpServer::PathOf(script));
    server_.ClearRequests();
    auto stream = Open(script, kShortStepMs);
    std::vector<uint8_t> bytes(kSize);
    EXPECT_EQ(stream->Read(bytes.data(), kSize), -1);
    EXPECT_EQ(stream->LastError(), kStreamFailed);
    EXPECT_EQ(stream->Seek(0, kSeekFromCurrent), 0);
    EXPECT_EQ(stream->Read(bytes.data(), 1), -1);
    EXPECT_EQ(stream->LastError(), kStreamFailed);
    EXPECT_EQ(server_.Requests().size(), 1u);
  }
}

TEST_F(HttpStreamTest, AbortFromAnotherThreadEndsAReadWaitingForAStalledServer) {
  auto stream = Open(HttpScript::kStallAfterHead);
  std::thread aborter([&] {
    server_.WaitForStall(10000);
    stream->AbortTransfers();
  });
  uint8_t byte;
  EXPECT_EQ(stream->Read(&byte, 1), -1);
  EXPECT_EQ(stream->LastError(), kStreamFailed);
  aborter.join();
}

TEST_F(HttpStreamTest, UnusableUrlsFailReadWithFailedAndSeekWithNotOpen) {
  for (const char16_t* url : {u"http://", u"http://127.0.0.1:1/ranges", u"http:// bad host/"}) {
    HttpStream stream(url);
    uint8_t byte;
    EXPECT_EQ(stream.Read(&byte, 1), -1);
    EXPECT_EQ(stream.LastError(), kStreamFailed);
    EXPECT_EQ(stream.Seek(10, kSeekFromStart), -1);
    EXPECT_EQ(stream.LastError(), kStreamNotOpen);
  }
}

}  // namespace
}  // namespace lumenhall
