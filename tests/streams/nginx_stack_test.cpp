// Content through the whole stack that OpenStreamForUrl builds, from nginx (a
// POSIX process: Linux only).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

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

// The folder, the content and the nginx process are shared by the suite, while each test gets a
// new stream, and with it a position of its own.
class NginxStackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves the three pointers null: SetUp then skips each test, and the teardown has nothing to
    // remove.
    if (NginxServer::Binary() == nullptr) return;
    char pattern[] = "/tmp/lumenhall-content-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = new std::string(pattern);
    content_ = new std::vector<uint8_t>(TestHttpServer::PatternContent(kFileSize));
    // The temporary ofstream closes at the end of the statement, so the file is complete before
    // nginx starts.
    std::ofstream(*folder_ + "/item.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content_->data()),
               static_cast<std::streamsize>(kFileSize));
    std::ofstream(*folder_ + "/empty.bin", std::ios::binary);
    server_ = new NginxServer(*folder_);
  }
  static void TearDownTestSuite() {
    // The server goes first, while the folder it was given still exists.
    delete server_;
    delete content_;
    if (folder_ != nullptr) {
      std::error_code ignored;
      // With an error code, a folder that cannot be removed does not throw out of the teardown.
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

  // Compares only the first n bytes, since the buffers are often larger than what a Read
  // delivered.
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
    // The file has 13635809 bytes: 208 full pieces of 65536 and a last one of 4321, if no Read
    // comes back short.
    int64_t n = stream_->Read(buffer.data(), 65536);
    if (n == 0) break;
    ASSERT_GT(n, 0) << "at " << at << " error " << stream_->LastError();
    ASSERT_TRUE(Matches(buffer, at, n)) << "at " << at;
    at += n;
  }
  EXPECT_EQ(at, static_cast<int64_t>(kFileSize));
  // The Read that returned 0 has to name the end as its reason.
  EXPECT_EQ(stream_->LastError(), kStreamEndOfData);
}

TEST_F(NginxStackTest, RandomSeeksAndReadsDeliverTheBytesAtEachPosition) {
  // The fixed seed gives the same positions and counts in every run, so a failure can be repeated.
  std::mt19937_64 random(20261218);
  std::vector<uint8_t> buffer(200000);
  for (int i = 0; i < 150; ++i) {
    int64_t at = static_cast<int64_t>(random() % kFileSize);
    int64_t count = 1 + static_cast<int64_t>(random() % buffer.size());
    if (i % 3 == 1) at = std::min<int64_t>(kFileSize - 1, at % 65536);  // near the start
    ASSERT_EQ(stream_->Seek(at, kSeekFromStart), at);
    // Cut at the end of the file; at lies below kFileSize, so at least one byte is wanted.
    int64_t wanted = std::min<int64_t>(count, static_cast<int64_t>(kFileSize) - at);
    int64_t got = 0;
    while (got < wanted) {
      std::vector<uint8_t> piece(static_cast<size_t>(wanted - got));
      // A Read may deliver less than asked, but it has to move on: 0 or -1 before the wanted bytes
      // are complete fails the test.
      int64_t n = stream_->Read(piece.data(), wanted - got);
      ASSERT_GT(n, 0) << "at " << at + got << " error " << stream_->LastError();
      std::copy(piece.begin(), piece.begin() + n, buffer.begin() + got);
      got += n;
    }
    ASSERT_TRUE(Matches(buffer, at, wanted)) << "at " << at << " count " << wanted;
    // Short hops forward are read through, long ones and hops back sought.
    int64_t hop = static_cast<int64_t>(random() % 400000) - 100000;
    // The hop lies between -100000 and 299999 bytes from where the last read ended, and the clamp
    // keeps the target within the file, its end included.
    int64_t target = std::clamp<int64_t>(at + wanted + hop, 0, kFileSize);
    ASSERT_EQ(stream_->Seek(target, kSeekFromStart), target);
    int64_t n = stream_->Read(buffer.data(), 1000);
    // Unlike the loop above, this single Read has to be filled. At a target of kFileSize the
    // expected count is 0.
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
  // Nothing asked for the size before, so the first Read itself has to find the end and answer 0
  // rather than -1.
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
  // Opening still gives a stream for a missing file; the failure shows at the first Read.
  EXPECT_EQ(missing->Read(&byte, 1), -1);
  EXPECT_NE(missing->LastError(), kStreamNone);
}

}  // namespace
}  // namespace lumenhall
