// Files of the host program, one implementation per system (files_posix.cpp,
// files_windows.cpp; the module's trace file in trace_file_posix.cpp, trace_file_windows.cpp).
// Paths are UTF-8; files are the C runtime's descriptors (write, close) on both systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumenhall {
namespace host {

// What separates a path's components: "/", on Windows also "\\".
extern const char kPathSeparators[];

// The folder part of a path ("." when there is none).
std::string FolderOf(const std::string& path);

// The file name under which a download of an entry of that written name is saved here
// (FileName, or WindowsFileName on Windows; names.h).
std::string LocalFileName(const std::string& writtenName);

// Whether anything is at path (a dangling link counts).
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);

// The file that a link at path leads to (through every link on the way), where path is a
// link to a regular file: a download writes through the link, as cp does, and the link
// stays. Any other path as it is.
std::string ThroughLink(const std::string& path);

// Whether name (one component) is short enough for a file name: at most kMaxFileNameBytes
// bytes (file_name_limit.h), in UTF-16 units on Windows.
bool FileNameFits(const std::string& name);

// Whether a download may be renamed over path: nothing is there, or a regular file is.
// Never a folder, a device, a pipe or a link.
bool MayReplace(const std::string& path);

// Opens path for appending and reading, creating it; never through a link, never anything but
// a regular file, never a file with other hard links (appending would change them too). -1
// on failure with the reason in *error; *length is what it holds.
int OpenForAppend(const std::string& path, int64_t* length, std::string* error);

// Creates a new hidden file of its own in folder (ending in the system's separator or not),
// ".lumenhall-XXXXXX", held so that RemoveLeftDownloads of another program leaves it alone
// while this program runs; its path in *path. -1 on failure with the reason in *error.
int CreateUniqueFile(const std::string& folder, std::string* path, std::string* error);

// Removes the hidden files that CreateUniqueFile made in folder for programs that ended
// without removing them (killed): those that no running program holds.
void RemoveLeftDownloads(const std::string& folder);

// Removes the file at path that this program has open as fd, also where the system keeps
// open files from being removed (Windows: it goes when the handle closes, at the latest when
// the process ends).
void RemoveOpenFile(const std::string& path, int fd);

// Renames from to to, replacing a file there unless noReplace. On failure the reason in
// *error, and *existed tells whether it failed because noReplace met a file.
bool RenameFile(const std::string& from, const std::string& to, bool noReplace, bool* existed,
                std::string* error);

void RemoveFile(const std::string& path);

// The text of a C runtime error number.
std::string ErrorText(int error);

// The file's size, 0 when unknown; reads up to size bytes at offset: the count, -1 on failure.
int64_t FileLength(int fd);
int64_t ReadAt(int fd, char* buffer, size_t size, int64_t offset);

// --- the module's trace file ----------------------------------------------------------------

// A new file that only this user can read, for the module's trace lines. *moduleName is the
// name the module opens it by; *removeAtEnd the name to remove once the module is unloaded
// (empty when it is gone already). -1 on failure, the reason in *error.
int MakePrivateTraceFile(std::string* moduleName, std::string* removeAtEnd, std::string* error);

// Opens the trace file the user named, creating it, for the program to read and the module to
// append to: only a regular file that this user may write, never through a symbolic link, and
// without waiting (a FIFO is refused at once). *moduleName is the name the module opens that
// same file by. -1 on failure, the reason in *error.
int OpenNamedTraceFile(const std::string& path, std::string* moduleName, std::string* error);

}  // namespace host
}  // namespace lumenhall
