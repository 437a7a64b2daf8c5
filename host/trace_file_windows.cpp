// The module's private trace file on Windows: in the user's temporary folder, with an access
// list for the user alone.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <vector>

#include "host/files.h"
#include "host/system_windows.h"

namespace lumenhall {
namespace host {

namespace {

constexpr char kTracePrefix[] = "lumenhall-trace-";

// A security descriptor that lets only the user who runs the program at the file.
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> user(size);
    wchar_t* sid = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
      std::wstring text = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
      LocalFree(sid);
      ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                           &descriptor_, nullptr);
    }
    CloseHandle(token);
  }
  ~OwnerOnly() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;

  SECURITY_ATTRIBUTES* Attributes() {
    if (descriptor_ == nullptr) return nullptr;
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
    return &attributes_;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_ = {};
};

// Removes the trace files of earlier runs that ended before they could remove their own
// (a run ended at once by Ctrl-C, or killed). A file still in use is held open without
// delete sharing by its program, so only those of ended programs go.
void RemoveLeftTraceFiles(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + Wide(kTracePrefix) + L"*.txt").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// The name the module's C runtime opens a file by (the ANSI code page); empty when the path
// has characters that code page lacks even in its short form.
std::string AnsiName(const std::wstring& path) {
  BOOL lossy = FALSE;
  std::wstring candidates[2] = {path, std::wstring()};
  DWORD length = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (length > 0) {
    candidates[1].resize(length);
    length = GetShortPathNameW(path.c_str(), &candidates[1][0], length);
    candidates[1].resize(length);
  }
  for (const std::wstring& candidate : candidates) {
    if (candidate.empty()) continue;
    int size = WideCharToMultiByte(CP_ACP, 0, candidate.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (size <= 1 || lossy) continue;
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, candidate.c_str(), -1, &narrow[0], size, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(size - 1));
    return narrow;
  }
  return std::string();
}

}  // namespace

// In the user's own temporary folder, with an access list for the user alone. The module
// opens it again by name, when it first traces (so the file cannot be deleted on close): it is
// removed when the program ends (it goes once the module, which stays loaded to the process's
// end, has closed it), and a later run removes one that a program ended at once left behind.
int MakePrivateTraceFile(std::string* moduleName, std::string* removeAtEnd, std::string* error) {
  std::vector<wchar_t> buffer(MAX_PATH + 2);
  DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) {
    *error = "no temporary folder for a trace file";
    return -1;
  }
  std::wstring folder(buffer.data(), length);
  RemoveLeftTraceFiles(folder);
  std::wstring path = folder + Wide(kTracePrefix) +
                      std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(GetTickCount()) + L".txt";
  OwnerOnly ownerOnly;
  // Shared for writing (the module) and reading, not for deleting: see RemoveLeftTraceFiles.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              ownerOnly.Attributes(), CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = "cannot make a trace file in " + Narrow(folder.c_str()) + ": " +
             SystemErrorText(GetLastError());
    return -1;
  }
  std::string ansi = AnsiName(path);
  int fd = Descriptor(handle, _O_RDONLY);
  if (ansi.empty() || fd < 0) {
    if (fd >= 0) _close(fd);
    DeleteFileW(path.c_str());
    *error = "cannot name the trace file " + Narrow(path.c_str()) + " for the module";
    return -1;
  }
  *moduleName = ansi;
  *removeAtEnd = Narrow(path.c_str());
  return fd;
}

// Opened for reading and appending, so that a file the module could not write is refused
// here; a link is opened as the link (a reparse point), which is no regular file.
int OpenNamedTraceFile(const std::string& path, std::string* moduleName, std::string* error) {
  HANDLE handle =
      CreateFileW(Wide(path).c_str(), GENERIC_READ | FILE_APPEND_DATA,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = SystemErrorText(GetLastError());
    return -1;
  }
  if (!IsRegularFile(handle)) {
    CloseHandle(handle);
    *error = "is not a regular file";
    return -1;
  }
  *moduleName = path;
  int fd = Descriptor(handle, _O_RDONLY);
  if (fd < 0) *error = "cannot be read";
  return fd;
}

}  // namespace host
}  // namespace lumenhall
