/*
 * Turns SIGINT, SIGTERM and SIGHUP either into an immediate exit or into a flag that loops and
 * waits poll; both setups replace the same three handlers, so the one called last decides.
 */
#include "host/interrupt.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "host/output.h"

namespace lumenhall {
namespace host {

namespace {

// Lock-free, so the handler may set it; read by the thread of EndSoonAfterInterrupts too.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void OnSignal(int) {
  interrupted.store(1);
}

void ExitAtOnce(int) {
  // _exit may be called from a signal handler; exit would run atexit handlers and flush stdio
  // there.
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
  return interrupted.load() != 0;
}

void ExitInterruptedNow() {
  _exit(kExitInterrupted);
}

void SleepUnlessInterrupted(int milliseconds) {
  // 1500 ms becomes 1 s and 500000000 ns; nanosleep writes the unslept rest back into left, so a
  // wait cut short by another signal resumes.
  struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (!Interrupted() && nanosleep(&left, &left) != 0) {
  }
}

}  // namespace host
}  // namespace lumenhall
