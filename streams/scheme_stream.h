// Chooses, once, the stream that really reads a URL: HTTP for http, a local
// file for what is not a URL of a known scheme (where local files are
// allowed), nothing for rtsp and mms.
#pragma once

#include <memory>

#include "lumenhall/host.h"
#include "streams/abortable_stream.h"
#include "streams/content_settings.h"
#include "streams/local_files.h"
#include "streams/owned_stream.h"

namespace lumenhall {

// Forwards to the selected stream; with none selected every Read and Seek
// fails with NotOpen, and the reason is traced once, at construction. Takes no lock: it is as
// thread-safe as the stream it selected (Read from the read-ahead producer, Seek while that one is
// parked or idle).
class SchemeStream : public ByteStream, public AbortableStream {
 public:
  // settings reach the HTTP stream.
  SchemeStream(const char16_t* url, LocalFiles local,
               const ContentSettings& settings = ContentSettings());
  SchemeStream(const SchemeStream&) = delete;
  SchemeStream& operator=(const SchemeStream&) = delete;
  ~SchemeStream();
  LUMENHALL_HOST_DESTRUCTOR(SchemeStream)

  int64_t Read(uint8_t* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int32_t origin) override;
  int32_t LastError() override { return selected_ != nullptr ? error_ : kStreamNotOpen; }
  void AbortTransfers() override { AbortStream(selected_.get()); }

  bool HasStream() const { return selected_ != nullptr; }
  ByteStream* Selected() const { return selected_.get(); }

 private:
  OwnedStream selected_;  // set only by the constructor
  int32_t error_ = kStreamNotOpen;
};

}  // namespace lumenhall
