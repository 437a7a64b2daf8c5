// The bottom of every network stack as its upper layers see it: the stream
// that the URL's scheme selects.
#pragma once

#include "lumenhall/host.h"
#include "streams/abortable_stream.h"
#include "streams/scheme_stream.h"

namespace lumenhall {

// Forwards everything to the SchemeStream it owns. Takes no lock.
class UrlStream : public ByteStream, public AbortableStream {
 public:
  LUMENHALL_HOST_DESTRUCTOR(UrlStream)
  UrlStream(const char16_t* url, LocalFiles local) : scheme_(url, local) {}

  int64_t Read(uint8_t* buffer, int64_t count) override { return scheme_.Read(buffer, count); }
  int64_t Seek(int64_t offset, int32_t origin) override { return scheme_.Seek(offset, origin); }
  int32_t LastError() override { return scheme_.LastError(); }
  void AbortTransfers() override { scheme_.AbortTransfers(); }

  const SchemeStream& Scheme() const { return scheme_; }

 private:
  SchemeStream scheme_;
};

}  // namespace lumenhall
