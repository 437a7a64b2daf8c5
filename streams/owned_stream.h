// A byte stream that its holder owns: an outer layer owns the one below it, and the host owns
// the top of the stack. It is destroyed through the interface's destructor slot, as the host
// destroys it, which is right in both layouts of host.h.
#pragma once

#include <memory>

#include "lumenhall/host.h"

namespace lumenhall {

struct StreamDeleter : ObjectDeleter {
  StreamDeleter() = default;
  // A stream made with std::make_unique hands itself over as it is.
  template <typename Stream>
  StreamDeleter(const std::default_delete<Stream>&) {}
};

using OwnedStream = std::unique_ptr<ByteStream, StreamDeleter>;

}  // namespace lumenhall
