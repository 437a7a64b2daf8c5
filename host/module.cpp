/*
 * Loads a driver library, checks that this program can work with it, and makes drivers from it.
 * Load looks for the exports first, then calls into the library for its plug-in type and interface
 * version, and only then tells it about the host and keeps its factory function. CreateDriver
 * calls that function, so it needs a Module that Load returned.
 */
#include "host/module.h"

#include <cstring>

#include "host/files.h"
#include "host/processes.h"

namespace lumenhall {
namespace host {

namespace {

// Every export a driver module has; the host refuses a library that lacks one.
constexpr const char* kExportNames[] = {
    "TAVO_PLUGIN_GetVersion",          "TAVO_PLUGIN_GetInterfaceVersion",
    "TAVO_PLUGIN_SetInterfaceVersion", "TAVO_PLUGIN_SetVendorInformations",
    "TAVO_PLUGIN_GetPluginType",       "TAVO_PLUGIN_GetPluginName",
    "TavoFileSystemDriver_Create",     "startMediaClientUPNPDevice",
};

constexpr char kHostVendor[] = "lumenhall command-line host";

// The cast checks nothing: Load has already found every name it passes here, so the pointers can
// be called.
template <typename Function>
Function Resolve(void* handle, const char* name) {
  return reinterpret_cast<Function>(LibrarySymbol(handle, name));
}

}  // namespace

// Drivers run code from this library, so they must be gone before it closes; in Run the volume's
// block ends before the module does.
Module::~Module() {
  CloseLibrary(handle_);
}

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error) {
  void* handle = OpenLibrary(path, error);
  if (handle == nullptr) return nullptr;
  // From here the Module owns the handle, so each early return below closes the library again.
  std::unique_ptr<Module> module(new Module(handle));
  for (const char* name : kExportNames) {
    if (LibrarySymbol(handle, name) == nullptr) {
      *error = std::string("not a driver module: no export ") + name;
      return nullptr;
    }
  }
  auto getType = Resolve<TavoGetTextFunction>(handle, "TAVO_PLUGIN_GetPluginType");
  auto getInterfaceVersion =
      Resolve<TavoGetVersionFunction>(handle, "TAVO_PLUGIN_GetInterfaceVersion");
  const char* type = getType();
  if (type == nullptr || std::strcmp(type, kPluginType) != 0) {
    *error = std::string("not a driver module: plug-in type '") + (type ? type : "") + "'";
    return nullptr;
  }
  int32_t version = getInterfaceVersion();
  // Only an exact match passes: a newer interface is refused just like an older one.
  if (version != kPluginInterfaceVersion) {
    *error = "interface version " + std::to_string(version) + ", this program speaks " +
             std::to_string(kPluginInterfaceVersion);
    return nullptr;
  }
  // Tell the module who loads it, as the media host application does.
  int32_t hostVersion = kPluginInterfaceVersion;
  Resolve<TavoSetArgumentFunction>(handle, "TAVO_PLUGIN_SetInterfaceVersion")(&hostVersion);
  Resolve<TavoSetArgumentFunction>(handle, "TAVO_PLUGIN_SetVendorInformations")(kHostVendor);
  module->create_ = Resolve<TavoCreateDriverFunction>(handle, "TavoFileSystemDriver_Create");
  return module;
}

std::unique_ptr<FileSystemDriver, ObjectDeleter> Module::CreateDriver() const {
  return std::unique_ptr<FileSystemDriver, ObjectDeleter>(create_());
}

std::string DefaultModulePath(const std::string& executable) {
  std::string folder = FolderOf(executable);
  const std::string candidates[] = {
      folder + "/../plugin/" + kModuleFileName,        // the build tree
      folder + "/../lib/lumenhall/" + kModuleFileName,  // installed (./run install)
      folder + "/" + kModuleFileName,                   // a copy beside the program
  };
  // The first path that exists wins, so a module in the build tree hides an installed one.
  for (const std::string& candidate : candidates) {
    if (PathExists(candidate)) return candidate;
  }
  // With none found, a path is still returned, so the failed load can be reported with a file
  // name.
  return candidates[0];
}

}  // namespace host
}  // namespace lumenhall
