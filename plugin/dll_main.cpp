// The Windows module's entry-point routine. The runtime's own start-up around it has already
// run the static initialisation (the two process-wide locks) at process attach, and runs the
// exit-time handlers that delete them at process detach; this routine does nothing else and
// reports success for every reason.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
