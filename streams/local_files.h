// Whether a content stream may read the machine's own files.
#pragma once

namespace lumenhall {

// A resource text that names a local path is opened only where the host asked
// for local files (kAllowed). A media server's records never ask: a server on
// the network must not make its client read the client's own files.
enum class LocalFiles { kRefused, kAllowed };

}  // namespace lumenhall
