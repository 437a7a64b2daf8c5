#include "host/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <vector>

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

template <typename Function>
Function Resolve(void* handle, const char* name) {
  return reinterpret_cast<Function>(dlsym(handle, name));
}

bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

}  // namespace

Module::~Module() {
  dlclose(handle_);
}

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : "cannot load";
    // The loader's reason starts with the path, which the message names already.
    if (error->rfind(path + ": ", 0) == 0) error->erase(0, path.size() + 2);
    return nullptr;
  }
  std::unique_ptr<Module> module(new Module(handle));
  for (const char* name : kExportNames) {
    if (dlsym(handle, name) == nullptr) {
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

std::unique_ptr<FileSystemDriver> Module::CreateDriver() const {
  return std::unique_ptr<FileSystemDriver>(create_());
}

std::string DefaultModulePath(const std::string& executable) {
  size_t slash = executable.rfind('/');
  std::string folder = slash == std::string::npos ? "." : executable.substr(0, slash);
  if (folder.empty()) folder = "/";
  const std::string candidates[] = {
      folder + "/../plugin/liblumenhall.so",        // the build tree
      folder + "/../lib/lumenhall/liblumenhall.so",  // installed (./run install)
      folder + "/liblumenhall.so",                   // a copy beside the program
  };
  for (const std::string& candidate : candidates) {
    if (Exists(candidate)) return candidate;
  }
  return candidates[0];
}

std::string OwnExecutablePath(const char* argv0) {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return argv0 != nullptr ? argv0 : "";
  return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace host
}  // namespace lumenhall
