// libcurl's process-wide set-up, done once for every user of libcurl in the module.
#pragma once

namespace lumenhall {

// Runs curl_global_init the first time it is called, from any thread; later calls return at
// once. libcurl's global clean-up is never run: a request may still be ending on another
// thread while the module unloads.
void EnsureCurlGlobalInit();

}  // namespace lumenhall
