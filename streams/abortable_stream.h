// How the destruction of a stream stack reaches a blocking operation deep in
// it: a layer whose work can block on the network offers AbortTransfers, and a
// layer that owns another stream passes the call on.
#pragma once

#include "lumenhall/host.h"

namespace lumenhall {

class AbortableStream {
 public:
  // Makes the Read or Seek in progress on another thread, and every later
  // one, end promptly with failure. Called by the thread that is about to
  // destroy the stream (or the stack above it). Thread-safe; permanent.
  virtual void AbortTransfers() = 0;

 protected:
  ~AbortableStream() = default;
};

// Calls AbortTransfers when stream offers it; nothing for a null stream or a
// stream that never blocks for long (a local file, an in-memory stream).
void AbortStream(ByteStream* stream);

}  // namespace lumenhall
