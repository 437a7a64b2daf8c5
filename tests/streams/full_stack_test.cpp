// Content through the whole stack that OpenStreamForUrl builds, from nginx
// and from the scripted server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "streams/block_cache_stream.h"
#include "streams/http_stream.h"
#include "streams/open_stream_for_url.h"
#include "streams/owned_stream.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_http_server.h"
#include "text/conversions.h"

namespace lumenhall {
namespace {

// Larger than the ring and the block cache together, and not a whole number
// of blocks.
constexpr size_t kFileSize = 13 * 1024 * 1024 + 4321;

class NginxStackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (NginxServer::Binary() == nullptr) return;
    char pattern[] = "/tmp/lumenhall-content-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = new std::string(pattern);
    content_ = new std::vector<uint8_t>(TestHttpServer::PatternContent(kFileSize));
    std::ofstream(*folder_ + "/item.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content_->data()),
               static_cast<std::streamsize>(kFileSize));
    std::ofstream(*folder_ + "/empty.bin", std::ios::binary);
    server_ = new NginxServer(*folder_);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete content_;
    if (folder_ != nullptr) {
      std::error_code ignored;
      std::filesystem::remove_all(*folder_, ignored);
    }
    delete folder_;
  }
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "nginx is not installed";
    ASSERT_TRUE(server_->Started()) << "nginx did not start";
    stream_.reset(
        OpenStreamForUrl(WideFromNarrow(kCodePageUtf8, server_->Url("/item.bin").c_str()).Text(),
                         LocalFiles::kRefused));
  }

  bool Matches(const std::vector<uint8_t>& bytes, int64_t at, int64_t n) {
    return std::equal(bytes.begin(), bytes.begin() + n, content_->begin() + at);
  }

  static std::string* folder_;
  static std::vector<uint8_t>* content_;
  static NginxServer* server_;
  OwnedStream stream_;
};

std::string* NginxStackTest::folder_ = nullptr;
std::vector<uint8_t>* NginxStackTest::content_ = nullptr;
NginxServer* NginxStackTest::server_ = nullptr;

TEST_F(NginxStackTest, SequentialReadsDeliverTheFileByteForByte) {
  EXPECT_EQ(stream_->Seek(0, kSeekFromEnd), static_cast<int64_t>(kFileSize));
  EXPECT_EQ(stream_->Seek(0, kSeekFromStart), 0);
  std::vector<uint8_t> buffer(65536);
  int64_t at = 0;
  for (;;) {
    int64_t n = stream_->Read(buffer.data(), 65536);
    if (n == 0) break;
    ASSERT_GT(n, 0) << "at " << at << " error " << stream_->LastError();
    ASSERT_TRUE(Matches(buffer, at, n)) << "at " << at;
    at += n;
  }
  EXPECT_EQ(at, static_cast<int64_t>(kFileSize));
  EXPECT_EQ(stream_->LastError(), kStreamEndOfData);
}

TEST_F(NginxStackTest, RandomSeeksAndReadsDeliverTheBytesAtEachPosition) {
  std::mt19937_64 random(20261218);
  std::vector<uint8_t> buffer(200000);
  for (int i = 0; i < 150; ++i) {
    int64_t at = static_cast<int64_t>(random() % kFileSize);
    int64_t count = 1 + static_cast<int64_t>(random() % buffer.size());
    if (i % 3 == 1) at = std::min<int64_t>(kFileSize - 1, at % 65536);  // near the start
    ASSERT_EQ(stream_->Seek(at, kSeekFromStart), at);
    int64_t wanted = std::min<int64_t>(count, static_cast<int64_t>(kFileSize) - at);
    int64_t got = 0;
    while (got < wanted) {
      std::vector<uint8_t> piece(static_cast<size_t>(wanted - got));
      int64_t n = stream_->Read(piece.data(), wanted - got);
      ASSERT_GT(n, 0) << "at " << at + got << " error " << stream_->LastError();
      std::copy(piece.begin(), piece.begin() + n, buffer.begin() + got);
      got += n;
    }
    ASSERT_TRUE(Matches(buffer, at, wanted)) << "at " << at << " count " << wanted;
    // Short hops forward are read through, long ones and hops back sought.
    int64_t hop = static_cast<int64_t>(random() % 400000) - 100000;
    int64_t target = std::clamp<int64_t>(at + wanted + hop, 0, kFileSize);
    ASSERT_EQ(stream_->Seek(target, kSeekFromStart), target);
    int64_t n = stream_->Read(buffer.data(), 1000);
    ASSERT_EQ(n, std::min<int64_t>(1000, kFileSize - target));
    ASSERT_TRUE(Matches(buffer, target, n)) << "after a hop to " << target;
  }
}

// An empty item is an empty item, not a failure: its end comes at once.
TEST_F(NginxStackTest, EmptyFileEndsAtOnce) {
  OwnedStream empty(
      OpenStreamForUrl(WideFromNarrow(kCodePageUtf8, server_->Url("/empty.bin").c_str()).Text(),
                       LocalFiles::kRefused));
  uint8_t byte;
  EXPECT_EQ(empty->Read(&byte, 1), 0);
  EXPECT_EQ(empty->LastError(), kStreamEndOfData);
  EXPECT_EQ(empty->Seek(0, kSeekFromEnd), 0);
}

// A missing file is a failure.
TEST_F(NginxStackTest, MissingFileFails) {
  OwnedStream missing(
      OpenStreamForUrl(WideFromNarrow(kCodePageUtf8, server_->Url("/missing.bin").c_str()).Text(),
                       LocalFiles::kRefused));
  uint8_t byte;
  EXPECT_EQ(missing->Read(&byte, 1), -1);
  EXPECT_NE(missing->LastError(), kStreamNone);
}

// Opening, seeking and reading a piece cost one request, from the block where
// the read goes: the size comes with its answer, and nothing is read ahead
// from where no read went.
TEST(StackRequestTest, OpenSeekAndReadCostOneRequestFromWhereTheReadGoes) {
  constexpr int64_t kContent = 4 * 1024 * 1024;
  constexpr int64_t kPiece = 65536;
  const auto content = TestHttpServer::PatternContent(kContent);
  TestHttpServer server(content);
  for (int64_t at : {int64_t{0}, int64_t{1000000}}) {
    SCOPED_TRACE(at);
    server.ClearRequests();
    OwnedStream stream(OpenStreamForUrl(
        WideFromNarrow(kCodePageUtf8, server.Url(HttpScript::kRanges).c_str()).Text(),
        LocalFiles::kRefused));
    if (at > 0) ASSERT_EQ(stream->Seek(at, kSeekFromStart), at);
    std::vector<uint8_t> bytes(kPiece);
    ASSERT_EQ(stream->Read(bytes.data(), kPiece), kPiece);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin() + at));
    stream.reset();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Header("Range"),
              "bytes= " + std::to_string(BlockCacheStream::BlockStart(at)) + "-");
  }
}

// Destroying the stack while the server holds the connection open without
// sending aborts the transfer. The longest wait destruction may then make is
// for the reader's answer to that abort, one transfer step; the bound is just
// above it, so that a stack which waited out a longer limit (a Browse's 30 s,
// the producer's 20 s pause, two steps) fails.
TEST(StalledStackTest, DestructionReturnsWhileTheServerStalls) {
  const auto bound = std::chrono::milliseconds(HttpStream::kTransferStepMs + 1000);
  // The size probe's request stalls after its head; a stream that was read
  // from stalls in the read-ahead after the first bytes.
  for (HttpScript script : {HttpScript::kStallAfterHead, HttpScript::kStallMidBody}) {
    SCOPED_TRACE(TestHttpServer::PathOf(script));
    TestHttpServer server(TestHttpServer::PatternContent(8 * 1024 * 1024));
    ByteStream* stream = OpenStreamForUrl(
        WideFromNarrow(kCodePageUtf8, server.Url(script).c_str()).Text(), LocalFiles::kRefused);
    // Past the pieces that a Read reads itself, so that the producer reads on.
    std::vector<uint8_t> bytes(1024 * 1024);
    if (script == HttpScript::kStallMidBody) {
      ASSERT_EQ(stream->Read(bytes.data(), static_cast<int64_t>(bytes.size())),
                static_cast<int64_t>(bytes.size()));
    } else {
      stream->Seek(0, kSeekFromEnd);  // the size probe's answer has its head
    }
    ASSERT_TRUE(server.WaitForStall(10000));
    auto destroyed = std::async(std::launch::async, [stream] { delete stream; });
    ASSERT_EQ(destroyed.wait_for(bound), std::future_status::ready);
  }
}

}  // namespace
}  // namespace lumenhall
