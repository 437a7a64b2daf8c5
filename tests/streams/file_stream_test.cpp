/*
 * Runs the file stream against real files: a ten-digit temporary file made anew for each test,
 * paths that cannot be opened, a locked file, and special files such as a FIFO. The tests check
 * return values together with LastError, since a failed open shows only there and in IsOpen, and
 * later calls replace the code.
 */
#include "streams/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <utility>

#include "text/conversions.h"

namespace lumenhall {
namespace {

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/file_stream_testXXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);
    path_ = pattern;
    // FileStream takes a UTF-16 path, while the system calls in these tests need the narrow one,
    // so both are kept.
    widePath_ = WideFromNarrow(kCodePageUtf8, path_.c_str());
  }
  void TearDown() override { unlink(path_.c_str()); }

  std::string path_;
  WideString widePath_;
};

TEST_F(FileStreamTest, ReadsAndSeeksLikeTheFile) {
  FileStream stream(widePath_.Text());
  ASSERT_EQ(stream.LastError(), kStreamNone);
  uint8_t buffer[16] = {};
  struct Step {
    const char* what;
    int64_t offset;
    int32_t origin;  // -1: a Read of offset bytes instead of a Seek
    int64_t result;
    int32_t error;
  } steps[] = {
      {"read 4", 4, -1, 4, kStreamNone},
      {"read nothing", 0, -1, 0, kStreamNone},
      {"from current", 2, kSeekFromCurrent, 6, kStreamNone},
      {"from end", -1, kSeekFromEnd, 9, kStreamNone},
      {"read past end", 16, -1, 1, kStreamNone},
      {"read at end", 16, -1, 0, kStreamNone},
      {"unknown origin moves from the start", 3, 5, 3, kStreamNone},
      {"before the start", -1, kSeekFromStart, -1, kStreamFailed},
      {"beyond the end", 100, kSeekFromStart, 100, kStreamNone},
      {"read beyond the end", 4, -1, 0, kStreamNone},
  };
  // The steps share one stream, so their order matters: the position runs 4, 4, 6, 9, 10, 10, 3,
  // and after the refused seek 100. Reads at or past the end give 0 with kStreamNone, not an
  // end-of-data code.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    int64_t result = s.origin < 0 ? stream.Read(buffer, s.offset) : stream.Seek(s.offset, s.origin);
    EXPECT_EQ(result, s.result);
    EXPECT_EQ(stream.LastError(), s.error);
  }
  // The read at offset 9 was the last to deliver anything, so its single byte still stands at the
  // front of the buffer.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 1), "9");
}

TEST_F(FileStreamTest, MissingFileFailsAndThenReportsNotOpen) {
  for (const char16_t* path : {u"/nonexistent/folder/a.mp3", u"", u"/tmp"}) {
    FileStream stream(path);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.LastError(), kStreamFailed);
    uint8_t byte;
    EXPECT_EQ(stream.Read(&byte, 1), -1);
    // The code changes from kStreamFailed, which the open left, to kStreamNotOpen once a call is
    // made on the closed stream.
    EXPECT_EQ(stream.LastError(), kStreamNotOpen);
    EXPECT_EQ(stream.Seek(0, kSeekFromStart), -1);
    EXPECT_EQ(stream.LastError(), kStreamNotOpen);
  }
}

TEST_F(FileStreamTest, ExclusivelyLockedFileIsASharingViolation) {
  int holder = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A flock lock belongs to the open file description, so this one conflicts with the stream's own
  // open even within one process.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  {
    FileStream stream(widePath_.Text());
    EXPECT_EQ(stream.LastError(), kStreamSharingViolation);
    EXPECT_FALSE(stream.IsOpen());
  }
  // Closing the only descriptor releases the lock, so the opens below succeed.
  close(holder);
  FileStream reader(widePath_.Text());
  EXPECT_EQ(reader.LastError(), kStreamNone);
  FileStream secondReader(widePath_.Text());  // readers share
  EXPECT_EQ(secondReader.LastError(), kStreamNone);
}

// Only a regular file is content, and finding out never blocks: a FIFO
// without a writer must not hang the open, a device such as /dev/zero must
// not give endless bytes.
TEST_F(FileStreamTest, OnlyRegularFilesOpenAndTheOpenNeverBlocks) {
  char folder[] = "/tmp/file_stream_fifoXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The two devices can be opened without trouble, so they are refused for their type; /dev/null
  // would otherwise pass for an empty file.
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    auto opened = std::async(std::launch::async, [&path] {
      FileStream stream(WideFromNarrow(kCodePageUtf8, path.c_str()).Text());
      return std::make_pair(stream.IsOpen(), stream.LastError());
    });
    // Without the rescue below, a blocked open would also hang get() and the future's destructor,
    // and the test would never report its failure.
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // A writer that comes and goes lets an open that blocked return.
      int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) close(writer);
      ADD_FAILURE() << "the open blocked";
    }
    const auto [isOpen, error] = opened.get();
    EXPECT_FALSE(isOpen);
    EXPECT_EQ(error, kStreamFailed);
  }
  unlink(fifo.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace lumenhall
