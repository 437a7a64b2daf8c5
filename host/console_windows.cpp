// The console on Windows: UTF-8 output and VT sequences on a console, bytes as they are.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdlib>

#include "host/console.h"
#include "host/system_windows.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace lumenhall {
namespace host {

void SetUpConsole() {
  // Bytes as they are: cat's content, and "\n" line ends as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The console's code page is the console's, not the program's: the one it had comes back
  // at the end.
  static UINT previousCodePage = GetConsoleOutputCP();
  if (previousCodePage != 0 && previousCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    std::atexit([] { SetConsoleOutputCP(previousCodePage); });
  }
  // The progress line's "erase to the end of the line".
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE console = GetStdHandle(which);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode)) {
      SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
}

// A console, not just any character device (the C runtime's isatty says yes to NUL too).
bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  return GetConsoleMode(HandleOf(_fileno(stream)), &mode) != 0;
}

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (!GetConsoleScreenBufferInfo(HandleOf(_fileno(stream)), &information)) return 0;
  return information.srWindow.Right - information.srWindow.Left + 1;
}

// The console tells of a new size only to a program that reads its input: the width read at
// the start holds.
void WatchTerminalSize(void (*)()) {}

}  // namespace host
}  // namespace lumenhall
