#include "streams/http_stream.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/test_http_server.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

constexpr int64_t kSize = 100000;
constexpr int64_t kAt = 50000;
constexpr uint32_t kShortStepMs = 200;  // for the cases that wait out a stall

class HttpStreamTest : public ::testing::Test {
 protected:
  HttpStreamTest() : content_(TestHttpServer::PatternContent(kSize)), server_(content_) {}

  std::unique_ptr<HttpStream> Open(HttpScript script,
                                   uint32_t stepMs = HttpStream::kTransferStepMs) {
    WideString url = WideFromNarrow(kCodePageUtf8, server_.Url(script).c_str());
    ContentSettings settings;
    settings.stepMs = stepMs;
    return std::make_unique<HttpStream>(url.Text(), settings);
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
                                       "Accept: */*", "Accept-Encoding: identity",
                                       "User-Agent: Tavo Vireland", "Range: bytes= 0-"};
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
// with that answer. Where the size is not told, that answer shows that the
// target lies within the content.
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
      // The 416 tells the size: the target lies past it.
      {"past the end: 416",
       HttpScript::kRanges,
       kSize + 5,
       -1,
       kStreamEndOfData,
       {"GET bytes= 100005-"}},
      {"size left open", HttpScript::kRangeStarOnly, 4096, 4096, kStreamNone, {"GET bytes= 4096-"}},
      {"no size at all", HttpScript::kNoLength, 4096, 4096, kStreamNone, {"GET bytes= 4096-"}},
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
    } else {
      EXPECT_EQ(stream->Seek(0, kSeekFromCurrent), 0);  // a failed Seek moves nothing
    }
    EXPECT_EQ(Ranges(), c.ranges);
  }
}

// One rule: a Seek goes to its target, or fails and leaves the position and
// the open request as they were.
TEST_F(HttpStreamTest, SeekRefusesTargetsOutsideTheResourceAndKeepsTheRequestWhenItStays) {
  auto stream = Open(HttpScript::kRanges);
  uint8_t byte;
  ASSERT_EQ(stream->Read(&byte, 1), 1);
  struct Step {
    int64_t offset;
    int32_t origin;
    int64_t result;
    int32_t error;
    int64_t position;  // afterwards
  } steps[] = {
      {0, kSeekFromCurrent, 1, kStreamNone, 1},       // stays: request kept
      {5, 3, 1, kStreamNotSupported, 1},              // unknown origin: kept
      {-5, kSeekFromStart, -1, kStreamEndOfData, 1},  // before the start
      {-2, kSeekFromCurrent, -1, kStreamEndOfData, 1},
      {kSize + 5, kSeekFromStart, -1, kStreamEndOfData, 1},
      {1, kSeekFromEnd, -1, kStreamEndOfData, 1},
      {INT64_MAX, kSeekFromCurrent, -1, kStreamEndOfData, 1},
      {-10, kSeekFromEnd, kSize - 10, kStreamNone, kSize - 10},
      {-kSize, kSeekFromCurrent, -1, kStreamEndOfData, kSize - 10},
      {0, kSeekFromEnd, kSize, kStreamNone, kSize},  // the end itself is a position
      {1, kSeekFromStart, 1, kStreamNone, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.offset) + " from " + std::to_string(s.origin));
    EXPECT_EQ(stream->Seek(s.offset, s.origin), s.result);
    EXPECT_EQ(stream->LastError(), s.error);
    EXPECT_EQ(stream->Seek(0, kSeekFromCurrent), s.position);
  }
  // Back where the open request stands: it goes on.
  ASSERT_EQ(stream->Read(&byte, 1), 1);
  EXPECT_EQ(byte, content_[1]);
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
// position, every answer tells the same size, a body runs to the size. A body
// cut short delivers what came, and the next Read fails.
TEST_F(HttpStreamTest, AnswersThatDisagreeWithWhatIsKnownFail) {
  struct Case {
    const char* what;
    HttpScript script;
    bool readFirst;     // a Read of 1000 bytes before the seek to kAt, else a Seek to the end
    int64_t delivered;  // by the Read from kAt before the failure
  } cases[] = {
      {"206 from the wrong start", HttpScript::kWrongStart, true, 0},
      {"size changed between GETs", HttpScript::kSizeChanges, true, 0},
      {"GET total differs from the size asked before", HttpScript::kSizeChanges, false, 0},
      {"body cut short", HttpScript::kShortBody, true, (kSize - kAt) / 2},
  };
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
    if (c.delivered > 0) {
      ASSERT_EQ(stream->Read(bytes.data(), kSize - kAt), c.delivered);
      bytes.resize(static_cast<size_t>(c.delivered));
      ExpectContent(bytes, kAt);
      EXPECT_EQ(stream->LastError(), kStreamNone);
    }
    EXPECT_EQ(stream->Read(bytes.data(), kSize - kAt), -1);
    EXPECT_EQ(stream->LastError(), kStreamFailed);
    EXPECT_EQ(stream->Seek(0, kSeekFromCurrent), kAt + c.delivered);  // a failed Read moves nothing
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

// What came before the connection closed is delivered; the Read after it
// fails, and the one after that asks again from the position.
TEST_F(HttpStreamTest, ConnectionClosedEarlyDeliversWhatCameThenFailsAndTheNextReadResumes) {
  auto stream = Open(HttpScript::kCloseEarly);
  std::vector<uint8_t> bytes(kSize);
  ASSERT_EQ(stream->Read(bytes.data(), 1000), 1000);
  ASSERT_EQ(stream->Read(bytes.data(), kSize), kSize / 2 - 1000);  // half of the body, then closed
  bytes.resize(kSize / 2 - 1000);
  ExpectContent(bytes, 1000);
  EXPECT_EQ(stream->Read(bytes.data(), 1000), -1);
  EXPECT_EQ(stream->LastError(), kStreamFailed);
  EXPECT_EQ(stream->Seek(0, kSeekFromCurrent), kSize / 2);  // a failed Read moves nothing
  bytes.resize(1000);
  ASSERT_EQ(stream->Read(bytes.data(), 1000), 1000);
  ExpectContent(bytes, kSize / 2);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"GET bytes= 0-", "GET bytes= 50000-"}));
}

TEST_F(HttpStreamTest, StalledTransferTimesOutAndFailsEveryLaterRead) {
  for (HttpScript script : {HttpScript::kStallAfterHead, HttpScript::kStallMidBody}) {
    SCOPED_TRACE(TestHttpServer::PathOf(script));
    server_.ClearRequests();
    auto stream = Open(script, kShortStepMs);
    std::vector<uint8_t> bytes(kSize);
    // What came before the silence is delivered first.
    const int64_t before = script == HttpScript::kStallMidBody ? kSize / 2 : 0;
    if (before > 0) {
      ASSERT_EQ(stream->Read(bytes.data(), kSize), before);
    }
    EXPECT_EQ(stream->Read(bytes.data(), kSize), -1);
    EXPECT_EQ(stream->LastError(), kStreamFailed);
    EXPECT_EQ(stream->Seek(0, kSeekFromCurrent), before);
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
