// Ctrl-C, Ctrl-Break and the console window's closing on Windows: the console calls the
// handler on a thread of its own. Waits end at once through an event; a read of the module's
// stream ends within the module's own time limits, and the copy stops after it.
#include <windows.h>

#include "host/interrupt.h"
#include "host/output.h"

namespace lumenhall {
namespace host {

namespace {

// How long the handler holds off the end of the process when the console closes, for the
// main thread to clean up: the system ends it after about five seconds anyway.
constexpr DWORD kCloseGraceMs = 4000;

volatile LONG interrupted = 0;
volatile LONG exitAtOnce = 1;

HANDLE InterruptEvent() {
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnConsoleEvent(DWORD type) {
  if (exitAtOnce != 0) {
    // Nothing of the program's own is left to clean up yet.
    TerminateProcess(GetCurrentProcess(), kExitInterrupted);
    return TRUE;
  }
  InterlockedExchange(&interrupted, 1);
  SetEvent(InterruptEvent());
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    Sleep(kCloseGraceMs);
  }
  return TRUE;
}

void Handle() {
  InterruptEvent();
  static bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  (void)installed;
}

}  // namespace

void ExitOnInterrupts() {
  InterlockedExchange(&exitAtOnce, 1);
  Handle();
}

void CatchInterrupts() {
  Handle();
  InterlockedExchange(&exitAtOnce, 0);
}

bool Interrupted() {
  return interrupted != 0;
}

void ExitInterruptedNow() {
  TerminateProcess(GetCurrentProcess(), kExitInterrupted);
  ExitProcess(kExitInterrupted);  // not reached
}

void SleepUnlessInterrupted(int milliseconds) {
  if (Interrupted() || milliseconds <= 0) return;
  WaitForSingleObject(InterruptEvent(), static_cast<DWORD>(milliseconds));
}

}  // namespace host
}  // namespace lumenhall
