// Ctrl-C and termination requests for the commands that run long (get, watch):
// they stop at the next step and clean up instead of dying half-way.
#pragma once

#include <string>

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

// How long after an interrupt a command that EndSoonAfterInterrupts has to end by itself.
constexpr int kInterruptGraceMs = 500;

// From now on an interrupt ends the program within about kInterruptGraceMs, even while the
// command waits in a call of the module (a server that drips or stalls holds a read for
// seconds): unless the program ended by itself by then, a thread of its own removes the file
// that SetFileToRemoveOnInterrupt names and ends the process with kExitInterrupted. For
// commands whose only clean-up is a file (get); after CatchInterrupts.
void EndSoonAfterInterrupts();

// The file that such an end removes, open as fd; an empty path: none. Waits while such an
// end is under way, so that a rename into place and the removal never cross: once it
// returned with an empty path, the file is the caller's alone.
void SetFileToRemoveOnInterrupt(const std::string& path, int fd);

// Ends the process at once with kExitInterrupted, cleaning up nothing.
[[noreturn]] void ExitInterruptedNow();

}  // namespace host
}  // namespace lumenhall
