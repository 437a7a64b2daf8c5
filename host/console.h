// The console of the host program, one implementation per system (console_posix.cpp,
// console_windows.cpp): standard output and error, and the terminal's width.
#pragma once

#include <cstdio>

namespace lumenhall {
namespace host {

// Sets up standard output and error for UTF-8 text and bytes as they are (no line-end
// translation).
void SetUpConsole();

bool IsTerminal(std::FILE* stream);
// The terminal's width in columns, 0 when it does not say.
int TerminalColumns(std::FILE* stream);
// Calls onResize (from a signal handler: it only sets a flag) when the terminal's size changes.
void WatchTerminalSize(void (*onResize)());

}  // namespace host
}  // namespace lumenhall
