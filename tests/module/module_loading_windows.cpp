/*
 * Loads the module through the wide-character loader and counts this process's threads by
 * filtering a system-wide snapshot.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "tests/module/module_loading.h"

namespace lumenhall::testing {

TavoCreateDriverFunction LoadModule(const std::string& path, std::string* error) {
  // Length -1 makes the count include the terminator: a path of "ab" gives 3. A failed conversion
  // gives 0, and wide then holds one null.
  int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? length : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], length);
  HMODULE module = LoadLibraryW(wide.c_str());
  FARPROC create =
      module != nullptr ? GetProcAddress(module, "TavoFileSystemDriver_Create") : nullptr;
  if (create == nullptr) {
    *error = "LoadLibraryW or GetProcAddress failed with error " +
             std::to_string(GetLastError()) + " for " + path;
    return nullptr;
  }
  return reinterpret_cast<TavoCreateDriverFunction>(reinterpret_cast<void*>(create));
}

int ModuleProcessThreadCount() {
  // TH32CS_SNAPTHREAD ignores the process id and takes in the threads of the whole system, so the
  // loop must compare each owner.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD self = GetCurrentProcessId();
  int count = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace lumenhall::testing
