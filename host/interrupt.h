// Ctrl-C and termination requests for the commands that run long (get, watch):
// they stop at the next step and clean up instead of dying half-way.
#pragma once

namespace lumenhall {
namespace host {

// Catches SIGINT, SIGTERM and SIGHUP from now on; system calls they interrupt
// return early (no restart), so waits end at once.
void CatchInterrupts();

// Until a command catches them: SIGINT, SIGTERM and SIGHUP end the program at once with
// kExitInterrupted (nothing of its own is left to clean up then).
void ExitOnInterrupts();

// Whether one of them arrived since CatchInterrupts.
bool Interrupted();

// Sleeps for up to milliseconds; returns early when interrupted (after
// CatchInterrupts).
void SleepUnlessInterrupted(int milliseconds);

}  // namespace host
}  // namespace lumenhall
