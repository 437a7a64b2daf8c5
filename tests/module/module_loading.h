// The module as a host loads it, and what it leaves in the process: the one
// place where the module tests differ between systems (dlopen and /proc on
// Linux, LoadLibraryW and the thread snapshot on Windows).
#pragma once

#include <string>

#include "lumenhall/host.h"

namespace lumenhall::testing {

// Loads the module at `path` (UTF-8) and finds its driver factory; null with
// the loader's message in *error when either fails. The module stays mapped
// until the process ends, as hosts that load a plug-in once keep it.
TavoCreateDriverFunction LoadModule(const std::string& path, std::string* error);

// The threads of this process that have not begun to exit.
int ModuleProcessThreadCount();

}  // namespace lumenhall::testing
