// FileStream over the Windows file API (file_stream.cpp is the POSIX one).
#include <windows.h>

#include "streams/file_stream.h"
#include "text/conversions.h"

namespace lumenhall {

static_assert(sizeof(HANDLE) == sizeof(int), "a handle fits the int of FileStream on 32-bit Windows");

int32_t StreamErrorFromSystem(int error) {
  switch (error) {
    case ERROR_SUCCESS:
      return kStreamNone;
    case ERROR_INVALID_HANDLE:
      return kStreamNotOpen;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kStreamSharingViolation;
    default:
      return kStreamFailed;
  }
}

namespace {

HANDLE HandleOf(int handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }

}  // namespace

// Read only, others may read (but not write or delete), the file must exist, sequential access
// hinted. An opener that holds it exclusively refuses us with ERROR_SHARING_VIOLATION. The path
// is UTF-16 already: it goes to the wide call unconverted.
FileStream::FileStream(const char16_t* path) {
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error_ = StreamErrorFromSystem(static_cast<int>(GetLastError()));
    return;
  }
  // Only regular disk files are content: not folders (which CreateFileW does not open without
  // FILE_FLAG_BACKUP_SEMANTICS), pipes, consoles or devices.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    error_ = kStreamFailed;
    CloseHandle(file);
    return;
  }
  handle_ = static_cast<int>(reinterpret_cast<intptr_t>(file));
}

FileStream::~FileStream() {
  if (handle_ != -1) {
    CloseHandle(HandleOf(handle_));
    handle_ = -1;
  }
}

int64_t FileStream::Read(uint8_t* buffer, int64_t count) {
  error_ = kStreamNone;
  DWORD wanted = static_cast<uint32_t>(count);
  DWORD read = 0;
  if (!ReadFile(HandleOf(handle_), buffer, wanted, &read, nullptr)) {
    error_ = StreamErrorFromSystem(static_cast<int>(GetLastError()));
    return -1;
  }
  return read;
}

int64_t FileStream::Seek(int64_t offset, int32_t origin) {
  error_ = kStreamNone;
  DWORD method = origin == kSeekFromCurrent ? FILE_CURRENT
                 : origin == kSeekFromEnd   ? FILE_END
                                            : FILE_BEGIN;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(HandleOf(handle_), distance, &position, method)) {
    error_ = StreamErrorFromSystem(static_cast<int>(GetLastError()));
    return -1;
  }
  return position.QuadPart;
}

}  // namespace lumenhall
