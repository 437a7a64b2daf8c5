// The exports by which a host recognises the module. Only the factory and the
// self-test have an effect; the rest answer constants.
#include <new>

#include "lumenhall/host.h"
#include "plugin/driver.h"
#include "plugin/export.h"
#include "plugin/module_lifetime.h"

LUMENHALL_EXPORT int32_t TAVO_PLUGIN_GetVersion() { return lumenhall::kPluginVersion; }

LUMENHALL_EXPORT int32_t TAVO_PLUGIN_GetInterfaceVersion() {
  return lumenhall::kPluginInterfaceVersion;
}

// The host tells its interface version and vendor; neither changes anything here,
// so both names are one empty function.
LUMENHALL_EXPORT void TAVO_PLUGIN_SetInterfaceVersion(const void*) {}
LUMENHALL_EXPORT void TAVO_PLUGIN_SetVendorInformations(const void*)
    __attribute__((alias("TAVO_PLUGIN_SetInterfaceVersion")));

LUMENHALL_EXPORT const char* TAVO_PLUGIN_GetPluginType() { return lumenhall::kPluginType; }

LUMENHALL_EXPORT const char* TAVO_PLUGIN_GetPluginName() { return lumenhall::kPluginName; }

// A new driver whose volume shares the process-wide network root. Exhausted
// memory gives null: no exception leaves the module. From the first driver on, the
// module stays loaded until the process ends, so that a host may unload it in any order:
// before or after destroying its drivers, with streams open, at its own exit.
LUMENHALL_EXPORT lumenhall::FileSystemDriver* TavoFileSystemDriver_Create() {
  lumenhall::KeepModuleLoaded();
  try {
    return new lumenhall::Driver;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
