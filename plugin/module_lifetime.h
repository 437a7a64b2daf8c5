// How long the module stays in its host's process.
#pragma once

namespace lumenhall {

// Keeps the module loaded until the process ends: from the first call on, the host's unload
// (dlclose, FreeLibrary) only drops its own reference, returns at once and runs none of the
// module's exit-time handlers; those run when the process ends. Called when the first driver is
// made, since from then on the module's code runs on threads of its own (the control point
// thread, the streams' threads) and in objects the host holds, which an unload would pull from
// under them; on Windows also at load (dll_main.cpp). Any thread, any number of times; a
// failure leaves the module as it was.
void KeepModuleLoaded();

}  // namespace lumenhall
