// FileStream over the Windows file API: the share mode, the error classes and 64-bit positions.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "streams/file_stream.h"

namespace lumenhall {
namespace {

// Gives each test its own temporary file with the seven bytes "content", closed again before the
// test body runs so that the fixture holds no handle that could affect sharing.
class FileStreamWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    wchar_t name[MAX_PATH];
    // With 0 as the number, Windows picks a unique name and creates the empty file itself, so the
    // CREATE_ALWAYS below replaces an existing file.
    ASSERT_NE(GetTempFileNameW(folder, L"lhs", 0, name), 0u);
    path_ = name;
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "content", 7, &written, nullptr));
    CloseHandle(file);
  }
  // Runs after the test body's local streams are destroyed; a handle still open without delete
  // sharing would make the deletion fail.
  void TearDown() override { DeleteFileW(path_.c_str()); }

  // wchar_t has 16 bits on Windows, so the cast changes the type and not the units. The pointer is
  // good as long as path_ is unchanged.
  const char16_t* Path() const { return reinterpret_cast<const char16_t*>(path_.c_str()); }

  // Another opener of the file, with its own access and share mode.
  HANDLE Hold(DWORD access, DWORD share) const {
    return CreateFileW(path_.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  std::wstring path_;
};

TEST_F(FileStreamWindows, ReadsAndSeeksWith64BitPositions) {
  FileStream stream(Path());
  ASSERT_TRUE(stream.IsOpen());
  uint8_t buffer[16] = {};
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 7), "content");
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0) << "end of file";
  // Three bytes before the end of seven is position 4.
  EXPECT_EQ(stream.Seek(-3, kSeekFromEnd), 4);
  // 5 << 30 is 5368709120, which does not fit in 32 bits; a position cut to 32 bits would come
  // back as 1 GiB.
  EXPECT_EQ(stream.Seek(5LL << 30, kSeekFromStart), 5LL << 30) << "past the end, beyond 4 GiB";
  EXPECT_EQ(stream.Seek(1, kSeekFromCurrent), (5LL << 30) + 1);
  EXPECT_EQ(stream.LastError(), kStreamNone);
}

TEST_F(FileStreamWindows, OthersMayReadButNotWrite) {
  struct Case {
    const char* holder;
    DWORD access;
    DWORD share;
    int32_t error;
  } cases[] = {
      {"a reader that shares reading", GENERIC_READ, FILE_SHARE_READ, kStreamNone},
      {"an exclusive opener", GENERIC_READ, 0, kStreamSharingViolation},
      {"a writer that shares reading", GENERIC_WRITE, FILE_SHARE_READ, kStreamSharingViolation},
  };
  // Windows checks sharing both ways: the holder's share mode must allow the stream's reading, and
  // the stream's must allow the holder's access. The exclusive opener fails the first check, the
  // writer the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    HANDLE holder = Hold(c.access, c.share);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // Belongs to one round: the exclusive opener of the next round gets its handle only if this
    // stream is closed by then.
    FileStream stream(Path());
    EXPECT_EQ(stream.LastError(), c.error);
    EXPECT_EQ(stream.IsOpen(), c.error == kStreamNone);
    CloseHandle(holder);
  }
  // While we read, another opener may read too but not write.
  FileStream stream(Path());
  ASSERT_TRUE(stream.IsOpen());
  HANDLE reader = Hold(GENERIC_READ, FILE_SHARE_READ);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  // This open is expected to fail, so there is no handle to close, and the error code is read
  // before another Windows call can replace it.
  EXPECT_EQ(Hold(GENERIC_WRITE, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST_F(FileStreamWindows, OnlyExistingRegularFilesOpen) {
  FileStream missing(u"Z:\\no such folder\\no such file");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.LastError(), kStreamFailed);
  wchar_t folder[MAX_PATH];
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  // The temporary folder exists, so this open is refused for being a directory and not for a
  // missing path.
  FileStream directory(reinterpret_cast<const char16_t*>(folder));
  EXPECT_FALSE(directory.IsOpen());
  EXPECT_EQ(directory.LastError(), kStreamFailed);
  // CONOUT$ is the name Windows gives the console's output, which CreateFileW can open like a
  // file.
  FileStream console(u"CONOUT$");
  EXPECT_FALSE(console.IsOpen()) << "a console is no content";
}

}  // namespace
}  // namespace lumenhall
