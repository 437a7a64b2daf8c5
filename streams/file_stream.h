// A local file read as a byte stream.
#pragma once

#include "lumenhall/host.h"

namespace lumenhall {

// Opens the file at construction: read only, must exist, must be a regular
// file (Failed otherwise, found without blocking), sequential access hinted,
// and refused (SharingViolation) while another opener holds it under an
// exclusive lock; a failed open is traced. The object exists whether or not the open succeeded;
// LastError tells. Not thread-safe: one thread at a time uses it.
class FileStream : public ByteStream {
 public:
  explicit FileStream(const char16_t* path);
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream();
  LUMENHALL_HOST_DESTRUCTOR(FileStream)

  // One system read of the low 32 bits of count; 0 at the end of the file.
  int64_t Read(uint8_t* buffer, int64_t count) override;
  // Origin 1 and 2 move from the current position and the end; every other
  // origin from the start. Positions past the end are allowed.
  int64_t Seek(int64_t offset, int32_t origin) override;
  int32_t LastError() override { return error_; }

  bool IsOpen() const { return handle_ >= 0; }

 private:
  int handle_ = -1;  // file descriptor; -1 while not open
  int32_t error_ = kStreamNone;
};

// The stream code of a system error number (0 for none).
int32_t StreamErrorFromSystem(int error);

}  // namespace lumenhall
