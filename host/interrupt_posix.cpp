/*
 * Installs one of two signal handlers, the later call replacing the earlier, and shares a single
 * flag between the catching handler and the waits.
 */
#include "host/interrupt.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include "host/output.h"

namespace lumenhall {
namespace host {

namespace {

volatile sig_atomic_t interrupted = 0;

void OnSignal(int) {
  interrupted = 1;
}

void ExitAtOnce(int) {
  // _exit may be called from a signal handler; exit may not, as it runs destructors and flushes
  // streams.
  _exit(kExitInterrupted);
}

void Handle(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

void ExitOnInterrupts() {
  Handle(ExitAtOnce);
}

void CatchInterrupts() {
  Handle(OnSignal);
}

bool Interrupted() {
  return interrupted != 0;
}

void SleepUnlessInterrupted(int milliseconds) {
  struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // nanosleep stores the remaining time in left, so an unrelated signal only resumes the wait.
  while (!Interrupted() && nanosleep(&left, &left) != 0) {
  }
}

}  // namespace host
}  // namespace lumenhall
