// The commands of the host program. Each takes the volume's root folder and the
// parsed options, writes its output and messages, and returns the exit status.
#pragma once

#include "host/arguments.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

int RunLs(FileSystemEntry* root, const Options& options);
int RunTree(FileSystemEntry* root, const Options& options);
int RunInfo(FileSystemEntry* root, const Options& options);
int RunCat(FileSystemEntry* root, const Options& options);
int RunGet(FileSystemEntry* root, const Options& options);
// Refreshes the volume periodically until interrupted.
int RunWatch(Volume& volume, const Options& options);

}  // namespace host
}  // namespace lumenhall
