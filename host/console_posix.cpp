// The console on Linux: the terminal's width and its changes.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/console.h"

namespace lumenhall {
namespace host {

void SetUpConsole() {}

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

int TerminalColumns(std::FILE* stream) {
  winsize size = {};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0) return size.ws_col;
  return 0;
}

namespace {

void (*resizeHandler)() = nullptr;

void OnWindowChange(int) {
  if (resizeHandler != nullptr) resizeHandler();
}

}  // namespace

void WatchTerminalSize(void (*onResize)()) {
  resizeHandler = onResize;
  struct sigaction action = {};
  action.sa_handler = OnWindowChange;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a resize interrupts no read or write
  sigaction(SIGWINCH, &action, nullptr);
}

}  // namespace host
}  // namespace lumenhall
