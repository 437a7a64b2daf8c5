#include <windows.h>

#include "plugin/module_lifetime.h"

namespace lumenhall {

void KeepModuleLoaded() {
  // Pinned: FreeLibrary no longer unloads the module, whatever its reference count.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &self);
}

}  // namespace lumenhall
