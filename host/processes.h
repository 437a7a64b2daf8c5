// This process and the programs it starts, one implementation per system (processes_posix.cpp,
// processes_windows.cpp): its arguments and environment, its own path, the module's library
// loaded into it, and other programs run from it. Texts are UTF-8; the Windows side converts
// at each call.
#pragma once

#include <string>
#include <vector>

namespace lumenhall {
namespace host {

// The program's arguments as UTF-8 (on Windows read again as UTF-16 from the system, since
// argv there holds them in the ANSI code page).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Sets an environment variable of the process, which the module reads.
void SetEnvironment(const std::string& name, const std::string& value);

// --- the module's library -------------------------------------------------------------------

// The module's file name on this system: "liblumenhall.so", "lumenhall.dll".
extern const char kModuleFileName[];

// Loads the shared library at path; null on failure, the loader's reason in *error.
void* OpenLibrary(const std::string& path, std::string* error);
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

// The running program's own path, or argv0 when the system does not tell.
std::string OwnExecutablePath(const char* argv0);

// --- other programs -------------------------------------------------------------------------

// Whether a folder of PATH holds a program of that name.
bool ProgramOnPath(const std::string& program);

struct ProgramEnd {
  std::string error;         // why it could not start (it said so itself when empty and 127)
  int exitStatus = -1;       // when it ended by itself
  int signal = 0;            // the signal that ended it (POSIX)
  bool interrupted = false;  // ended by Ctrl-C
};

// Runs command (a program and its own arguments) with one more argument, found on the PATH
// as a shell finds it but read by no shell, and waits for its end.
ProgramEnd RunProgramWith(const std::vector<std::string>& command, const std::string& argument);

}  // namespace host
}  // namespace lumenhall
