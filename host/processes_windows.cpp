// This process and the programs it starts, on Windows: arguments read again as UTF-16, the
// environment of both the C runtime and the process, LoadLibraryW, CreateProcessW.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <vector>

#include "host/processes.h"
#include "host/system_windows.h"

namespace lumenhall {
namespace host {

namespace {

// What Windows reports as the end status of a program that Ctrl-C ended.
constexpr DWORD kControlCExit = 0xC000013A;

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

bool ProgramOnPath(const std::string& program) {
  return !FindOnPath(program).empty();
}

ProgramEnd RunProgramWith(const std::vector<std::string>& command, const std::string& argument) {
  ProgramEnd end;
  // The program found here, by its full name: CreateProcessW would look in the current
  // folder first.
  std::wstring file = FindOnPath(command[0]);
  if (file.empty()) {
    end.error = "not found on PATH";
    return end;
  }
  std::wstring line;
  for (const std::string& word : command) line += Quoted(Wide(word)) + L" ";
  line += Quoted(Wide(argument));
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
