// The commands of the host program. Each takes the volume and the parsed
// options, writes its output and messages, and returns the exit status.
#pragma once

#include "host/arguments.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

int RunLs(const Volume& volume, const Options& options);
int RunTree(const Volume& volume, const Options& options);
int RunInfo(const Volume& volume, const Options& options);
int RunCat(const Volume& volume, const Options& options);
int RunGet(const Volume& volume, const Options& options);
// Refreshes the volume periodically until interrupted.
int RunWatch(Volume& volume, const Options& options);
// Serves the volume as a read-only FUSE file system on DIR until unmounted.
int RunMount(Volume& volume, const Options& options);

}  // namespace host
}  // namespace lumenhall
