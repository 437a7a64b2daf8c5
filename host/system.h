// What the host program needs from the operating system, one implementation per system
// (system_posix.cpp, system_windows.cpp; CMake builds the one of the target). Texts are
// UTF-8 everywhere in the program: the Windows side converts at each call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lumenhall {
namespace host {

// --- the program's start ---------------------------------------------------------------------

// The program's arguments as UTF-8 (on Windows read again as UTF-16 from the system, since
// argv there holds them in the ANSI code page).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Sets up standard output and error for UTF-8 text and bytes as they are (no line-end
// translation).
void SetUpConsole();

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

// The folder part of a path ("." when there is none).
std::string FolderOf(const std::string& path);

// --- files ----------------------------------------------------------------------------------
// Files are the C runtime's descriptors (write, close) on both systems.

// Whether anything is at path (a dangling link counts).
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);

// Whether a download may be renamed over path: nothing is there, or a regular file (or a
// link to one) is. Never a folder, a device or a pipe.
bool MayReplace(const std::string& path);

// Opens path for appending, creating it; never through a link, never anything but a regular
// file. -1 on failure with the reason in *error; *length is what it holds.
int OpenForAppend(const std::string& path, int64_t* length, std::string* error);

// Creates a new hidden file of its own in folder (ending in the system's separator or
// not); its path in *path. -1 on failure with the reason in *error.
int CreateUniqueFile(const std::string& folder, std::string* path, std::string* error);

// Renames from to to, replacing a file there unless noReplace. On failure the reason in
// *error, and *existed tells whether it failed because noReplace met a file.
bool RenameFile(const std::string& from, const std::string& to, bool noReplace, bool* existed,
                std::string* error);

void RemoveFile(const std::string& path);

// The text of a C runtime error number.
std::string ErrorText(int error);

// --- the module's trace file ----------------------------------------------------------------

// A new file that only this user can read, for the module's trace lines. *moduleName is the
// name the module opens it by; *removeAtEnd the name to remove once the module is unloaded
// (empty when it is gone already). -1 on failure, the reason in *warning.
int MakePrivateTraceFile(std::string* moduleName, std::string* removeAtEnd, std::string* warning);

// Opens the user's own trace file for reading, creating it; never blocks, only a regular
// file. -1 on failure.
int OpenTraceFileForReading(const std::string& path);

// The file's size, 0 when unknown; reads up to size bytes at offset: the count, -1 on failure.
int64_t FileLength(int fd);
int64_t ReadAt(int fd, char* buffer, size_t size, int64_t offset);

// --- the console ----------------------------------------------------------------------------

bool IsTerminal(std::FILE* stream);
// The terminal's width in columns, 0 when it does not say.
int TerminalColumns(std::FILE* stream);
// Calls onResize (from a signal handler: it only sets a flag) when the terminal's size changes.
void WatchTerminalSize(void (*onResize)());

// --- the network and other programs ---------------------------------------------------------

// The names of the interfaces that are up and have an IPv4 address, loopback aside.
std::vector<std::string> SearchedInterfaceNames();

// Whether a folder of PATH holds a program of that name.
bool ProgramOnPath(const std::string& program);

struct ProgramEnd {
  std::string error;       // why it could not start (it said so itself when empty and 127)
  int exitStatus = -1;     // when it ended by itself
  int signal = 0;          // the signal that ended it (POSIX)
  bool interrupted = false;  // ended by Ctrl-C
};

// Runs program with one argument (no shell reads either) and waits for its end.
ProgramEnd RunProgramWith(const std::string& program, const std::string& argument);

}  // namespace host
}  // namespace lumenhall
