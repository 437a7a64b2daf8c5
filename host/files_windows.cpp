// Files on Windows: the UTF-16 calls (CreateFileW, MoveFileExW), so that non-ASCII names work
// whatever the ANSI code page; a download never goes into a folder or a device.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "host/file_name_limit.h"
#include "host/files.h"
#include "host/names.h"
#include "host/system_windows.h"

namespace lumenhall {
namespace host {

namespace {

constexpr int kUniqueNameTries = 100;

}  // namespace

std::string FolderOf(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return ".";
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

const char kPathSeparators[] = "/\\";

std::string LocalFileName(const std::string& writtenName) {
  return WindowsFileName(writtenName);
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ThroughLink(const std::string& path) {
  std::wstring wide = Wide(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  // Opened through the link: the file it leads to, if that is a regular file on a disk.
  HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return path;
  std::wstring target(32768, L'\0');
  DWORD length =
      IsRegularFile(handle)
          ? GetFinalPathNameByHandleW(handle, &target[0], static_cast<DWORD>(target.size()), 0)
          : 0;
  CloseHandle(handle);
  if (length == 0 || length >= target.size()) return path;
  target.resize(length);
  // "\\?\C:\..." names the file without the limits of a path; the plain form where it has one.
  if (target.compare(0, 4, L"\\\\?\\") == 0 && target.size() > 6 && target[5] == L':') {
    target.erase(0, 4);
  }
  return Narrow(target.c_str());
}

bool FileNameFits(const std::string& name) {
  return Wide(name).size() <= kMaxFileNameBytes;
}

// Opened as it is reached (through a link), to tell a file on a disk from a folder or a
// device such as NUL or CON, which a rename would not replace but a copy could write into.
bool MayReplace(const std::string& path) {
  std::wstring wide = Wide(path);
  HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES;  // nothing there
  }
  BY_HANDLE_FILE_INFORMATION information;
  bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                 GetFileInformationByHandle(handle, &information) != 0 &&
                 (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(handle);
  return regular;
}

int OpenForAppend(const std::string& path, int64_t* length, std::string* error) {
  // The link itself when path is one, which then is no regular file: never through a link.
  HANDLE handle = CreateFileW(
      Wide(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = SystemErrorText(GetLastError());
    return -1;
  }
  LARGE_INTEGER size;
  BY_HANDLE_FILE_INFORMATION information;
  if (!IsRegularFile(handle) || !GetFileSizeEx(handle, &size) ||
      !GetFileInformationByHandle(handle, &information)) {
    CloseHandle(handle);
    *error = "not a regular file";
    return -1;
  }
  if (information.nNumberOfLinks > 1) {
    CloseHandle(handle);
    *error = "it has " + std::to_string(information.nNumberOfLinks - 1) +
             " other hard link(s), which appending would change too";
    return -1;
  }
  *length = size.QuadPart;
  int fd = Descriptor(handle, _O_APPEND);
  if (fd < 0) *error = ErrorText(errno);
  return fd;
}

int CreateUniqueFile(const std::string& folder, std::string* path, std::string* error) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
  std::string base = folder + (folder.empty() || folder.find_last_of("/\\") == folder.size() - 1
                                   ? ""
                                   : "\\");
  for (int attempt = 0; attempt < kUniqueNameTries; ++attempt) {
    std::string name = base + ".lumenhall-";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 1103515245u + 12345u;
      name += kLetters[(seed >> 16) % (sizeof kLetters - 1)];
    }
    // Shared for reading only: no other program can remove it while this one runs
    // (RemoveLeftDownloads). DELETE lets RemoveOpenFile mark it for removal.
    HANDLE handle = CreateFileW(Wide(name).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      *path = name;
      int fd = Descriptor(handle, 0);
      if (fd < 0) *error = ErrorText(errno);
      return fd;
    }
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      *error = SystemErrorText(code);
      return -1;
    }
  }
  *error = "no free name for a new file";
  return -1;
}

void RemoveLeftDownloads(const std::string& folder) {
  std::string base = folder.empty() ? "." : folder;
  if (base.find_last_of("/\\") != base.size() - 1) base += "\\";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Wide(base + ".lumenhall-??????").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // A file that its program still has open cannot be removed: only those of ended ones go.
    std::wstring name = found.cFileName;
    bool plain =
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (plain && name.size() == 17) DeleteFileW((Wide(base) + name).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void RemoveOpenFile(const std::string& path, int fd) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (!SetFileInformationByHandle(HandleOf(fd), FileDispositionInfo, &disposition,
                                  sizeof disposition)) {
    DeleteFileW(Wide(path).c_str());
  }
}

bool RenameFile(const std::string& from, const std::string& to, bool noReplace, bool* existed,
                std::string* error) {
  *existed = false;
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                  noReplace ? 0 : MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  DWORD code = GetLastError();
  *existed = noReplace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS);
  *error = SystemErrorText(code);
  return false;
}

void RemoveFile(const std::string& path) {
  DeleteFileW(Wide(path).c_str());
}

std::string ErrorText(int error) {
  return std::strerror(error);
}

int64_t FileLength(int fd) {
  LARGE_INTEGER size;
  if (fd < 0 || !GetFileSizeEx(HandleOf(fd), &size)) return 0;
  return size.QuadPart;
}

int64_t ReadAt(int fd, char* buffer, size_t size, int64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(HandleOf(fd), buffer, static_cast<DWORD>(size), &got, &at)) {
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

}  // namespace host
}  // namespace lumenhall
