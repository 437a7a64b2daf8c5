// The control point stack's self-test, behind the export that runs it.
#pragma once

#include <cstdint>

namespace lumenhall {

// Starts the socket layer, prints the stack's banner on standard output, and runs an event loop
// that a second thread stops at once. 0 when all of it worked; 1 when the socket layer or the
// loop could not start (traced; nothing printed when the socket layer failed). Any thread, also
// several at once: each call has a loop of its own, and no thread of it is left running.
int32_t RunStackSelfTest();

}  // namespace lumenhall
