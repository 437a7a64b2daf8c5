// mount on Windows: there is no FUSE to serve the volume through; the program says so before
// it loads the module.
#include "host/mount.h"
#include "host/output.h"

namespace lumenhall {
namespace host {

std::string MountUnavailable() {
  return "not available on Windows (it serves the volume through FUSE, a Linux feature); "
         "ls, tree, cat and get reach the same items";
}

int RunMount(Volume&, const Options&) {
  return Failure("mount", MountUnavailable());
}

}  // namespace host
}  // namespace lumenhall
