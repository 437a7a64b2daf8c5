// The Windows module's entry-point routine. The runtime's own start-up around it has already
// run the static initialisation (the two process-wide locks) at process attach, and runs the
// exit-time handlers that delete them at process detach. At process attach the module pins
// itself (module_lifetime.h): the statically linked threading runtime cannot be unloaded
// cleanly. Its start-up gives the loading thread a record of its own (an event, a duplicate of
// the thread's handle and a thread-local slot) that only that thread's end frees, which an
// unloaded runtime never hears of: every load and free would leave them behind, and once the
// process's thread-local slots are used up (about a thousand cycles) the runtime ends the
// host's process. Pinned, a later load finds the module in place and a free only counts down.
// Nothing else is done here; success for every reason.
#include <windows.h>

#include "plugin/module_lifetime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) lumenhall::KeepModuleLoaded();
  return TRUE;
}
