// The system's side of mount: serving the volume as a file system, where the system has one
// to serve it through (mount_posix.cpp, mount_windows.cpp).
#pragma once

#include <string>

#include "host/arguments.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

// Serves the volume as a read-only file system on the folder DIR (the one operand) until it
// is unmounted or the program interrupted; the exit status.
int RunMount(Volume& volume, const Options& options);

// Why mount cannot run on this system; empty where it can.
std::string MountUnavailable();

}  // namespace host
}  // namespace lumenhall
