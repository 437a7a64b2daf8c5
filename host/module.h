// The module as the host program sees it: a shared library loaded by path whose
// exports are resolved by name, and the driver it makes.
#pragma once

#include <memory>
#include <string>

#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

// Owns the loaded library; unloads the module when destroyed, so every object
// the module made must be gone by then.
class Module {
 public:
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the library at path and checks that it is a driver module of the
  // interface version this program speaks. Null on failure, the reason in *error.
  static std::unique_ptr<Module> Load(const std::string& path, std::string* error);

  // A new driver owned by the caller; null when the module could not make one.
  std::unique_ptr<FileSystemDriver, ObjectDeleter> CreateDriver() const;

 private:
  explicit Module(void* handle) : handle_(handle) {}

  void* handle_;
  TavoCreateDriverFunction create_ = nullptr;
};

// The module that belongs to the program whose own path is executable, the first
// that exists of ../plugin/MODULE (the build tree), ../lib/lumenhall/MODULE (installed)
// and MODULE in the same folder (a copy); the first when none does. MODULE is
// liblumenhall.so, or lumenhall.dll on Windows.
std::string DefaultModulePath(const std::string& executable);

}  // namespace host
}  // namespace lumenhall
