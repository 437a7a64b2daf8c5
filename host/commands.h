// The commands of the host program. Each takes the volume and the parsed
// options, writes its output and messages, and returns the exit status.
#pragma once

#include <string>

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
// Why mount cannot run on this system; empty where it can.
std::string MountUnavailable();

// Each server folder with its UDN and description address, tab-separated.
int RunServers(const Volume& volume, const Options& options);
// Whether the command needs a server to work on (all but watch).
bool NeedsServer(Command command);
// When the command needs a server and none arrived: says so on standard error, naming the
// interfaces searched, and returns true.
bool ReportNoServer(const Volume& volume, const Options& options);
// url, play and m3u: an item's URL, played or listed.
int RunUrl(const Volume& volume, const Options& options);
int RunPlay(const Volume& volume, const Options& options);
int RunM3u(const Volume& volume, const Options& options);

}  // namespace host
}  // namespace lumenhall
