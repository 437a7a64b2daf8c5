#include <dlfcn.h>

#include "plugin/module_lifetime.h"

namespace lumenhall {

void KeepModuleLoaded() {
  // The module by the name it was loaded under, marked never to be unloaded; the reference
  // that this lookup takes is dropped again, the mark stays.
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&KeepModuleLoaded), &self) == 0 || self.dli_fname == nullptr) {
    return;
  }
  if (void* module = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
    dlclose(module);
  }
}

}  // namespace lumenhall
