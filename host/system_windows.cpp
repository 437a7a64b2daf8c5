// The host program on Windows: LoadLibraryW, UTF-16 file calls, the console. Every text of
// the program is UTF-8; the conversions to and from UTF-16 happen here, at the system calls.
#include <winsock2.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <iphlpapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "host/system.h"

namespace lumenhall {
namespace host {

namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

// What Windows reports as the end status of a program that Ctrl-C ended.
constexpr DWORD kControlCExit = 0xC000013A;
constexpr int kUniqueNameTries = 100;
constexpr int kAdapterListTries = 4;
constexpr char kTracePrefix[] = "lumenhall-trace-";

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

std::string Narrow(const wchar_t* text, UINT codePage = CP_UTF8) {
  if (text == nullptr || *text == 0) return std::string();
  int length = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text, -1, &narrow[0], length, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(length - 1));
  return narrow;
}

// The system's own words for an error code, without the line end it adds.
std::string SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Narrow(text) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

// An open handle as a C runtime descriptor (which then owns it); -1 when that fails.
int Descriptor(HANDLE handle, int flags) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Whether the handle is a regular file on a disk: no folder, no device, no pipe, no link.
bool IsRegularFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileType(handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle, &information) != 0 &&
         (information.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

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

std::wstring FindOnPath(const std::string& program) {
  if (program.find_first_of("/\\:") != std::string::npos) return Wide(program);
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  while (start < folders.size()) {
    size_t semicolon = folders.find(';', start);
    if (semicolon == std::string::npos) semicolon = folders.size();
    std::string folder = folders.substr(start, semicolon - start);
    start = semicolon + 1;
    if (folder.empty()) continue;
    for (const char* suffix : {"", ".exe"}) {
      std::wstring candidate = Wide(folder + "\\" + program + suffix);
      DWORD attributes = GetFileAttributesW(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return candidate;
      }
    }
  }
  return std::wstring();
}

// One argument as the C runtime of the started program splits its command line.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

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

void SetEnvironment(const std::string& name, const std::string& value) {
  // The C runtime's copy, which the module reads with getenv, and the process's own.
  _putenv((name + "=" + value).c_str());
  SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

const char kModuleFileName[] = "lumenhall.dll";

void* OpenLibrary(const std::string& path, std::string* error) {
  std::wstring wide = Wide(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // A name without a folder would be searched for on the DLL search path: it names a file here.
  if (wide.find_first_of(L"\\:") == std::wstring::npos) wide = L".\\" + wide;
  HMODULE library = LoadLibraryW(wide.c_str());
  if (library == nullptr) *error = SystemErrorText(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
}

std::string OwnExecutablePath(const char* argv0) {
  std::vector<wchar_t> buffer(32768);
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return argv0 != nullptr ? argv0 : "";
  return Narrow(buffer.data());
}

std::string FolderOf(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return ".";
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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
  HANDLE handle = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = SystemErrorText(GetLastError());
    return -1;
  }
  LARGE_INTEGER size;
  if (!IsRegularFile(handle) || !GetFileSizeEx(handle, &size)) {
    CloseHandle(handle);
    *error = "not a regular file";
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
    HANDLE handle = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// In the user's own temporary folder, with an access list for the user alone. The module
// opens it again by name, when it first traces (so the file cannot be deleted on close): it is
// removed when the program ends (it goes once the module, which stays loaded to the process's
// end, has closed it), and a later run removes one that a program ended at once left behind.
int MakePrivateTraceFile(std::string* moduleName, std::string* removeAtEnd,
                         std::string* warning) {
  std::vector<wchar_t> buffer(MAX_PATH + 2);
  DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length >= buffer.size()) {
    *warning = "no temporary folder for a trace file";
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
    *warning = "cannot make a trace file in " + Narrow(folder.c_str()) + ": " +
               SystemErrorText(GetLastError());
    return -1;
  }
  std::string ansi = AnsiName(path);
  int fd = Descriptor(handle, _O_RDONLY);
  if (ansi.empty() || fd < 0) {
    if (fd >= 0) _close(fd);
    DeleteFileW(path.c_str());
    *warning = "cannot name the trace file " + Narrow(path.c_str()) + " for the module";
    return -1;
  }
  *moduleName = ansi;
  *removeAtEnd = Narrow(path.c_str());
  return fd;
}

int OpenTraceFileForReading(const std::string& path) {
  HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  if (!IsRegularFile(handle)) {
    CloseHandle(handle);
    return -1;
  }
  return Descriptor(handle, _O_RDONLY);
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

std::vector<std::string> SearchedInterfaceNames() {
  std::vector<std::string> names;
  ULONG size = 16 * 1024;
  std::vector<char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < kAdapterListTries && result == ERROR_BUFFER_OVERFLOW;
       ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(
        AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return names;
  std::set<std::string> seen;
  for (auto* at = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); at != nullptr;
       at = at->Next) {
    if (at->OperStatus != IfOperStatusUp || at->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if (at->FirstUnicastAddress == nullptr) continue;
    std::string name = Narrow(at->FriendlyName);
    if (!name.empty() && seen.insert(name).second) names.push_back(name);
  }
  return names;
}

bool ProgramOnPath(const std::string& program) {
  return !FindOnPath(program).empty();
}

ProgramEnd RunProgramWith(const std::string& program, const std::string& argument) {
  ProgramEnd end;
  // The program found here, by its full name: CreateProcessW would look in the current
  // folder first.
  std::wstring file = FindOnPath(program);
  if (file.empty()) {
    end.error = "not found on PATH";
    return end;
  }
  std::wstring line = Quoted(Wide(program)) + L" " + Quoted(Wide(argument));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(file.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    end.error = SystemErrorText(GetLastError());
    return end;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  end.interrupted = code == kControlCExit;
  end.exitStatus = static_cast<int>(code);
  return end;
}

}  // namespace host
}  // namespace lumenhall
