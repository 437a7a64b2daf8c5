#include <dlfcn.h>

#include "tests/module/module_loading.h"
#include "tests/plugin/process_state.h"

namespace lumenhall::testing {

TavoCreateDriverFunction LoadModule(const std::string& path, std::string* error) {
  // RTLD_NODELETE: the module's trace sink lives as long as the process (a
  // thread may trace while it exits), and the leak checker must still see it
  // when the process ends.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  void* create = module != nullptr ? dlsym(module, "TavoFileSystemDriver_Create") : nullptr;
  if (create == nullptr) {
    const char* message = dlerror();
    *error = message != nullptr ? message : "no TavoFileSystemDriver_Create";
    return nullptr;
  }
  return reinterpret_cast<TavoCreateDriverFunction>(create);
}

int ModuleProcessThreadCount() { return ThreadCount(); }

}  // namespace lumenhall::testing
