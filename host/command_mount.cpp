// mount: the volume as a read-only file system on a folder. The file system is the system's
// own (mount_posix.cpp serves it through FUSE; mount_windows.cpp says why there is none).
#include "host/arguments.h"
#include "host/command.h"
#include "host/mount.h"

namespace lumenhall {
namespace host {

extern const Command kMountCommand = {
    "mount",
    R"usage(  mount DIR               the volume as a read-only file system on the folder
                          DIR, for players, file managers and cp: names as ls
                          shows them, items with the extension of their URL or
                          MIME type, cut to 255 bytes. Folders follow the
                          servers' changes and the server list its arrivals
                          and departures; reading from a server that left
                          fails (EIO). A read that stalls is tried again from
                          where it stopped; one that gets nothing within 20 s
                          fails (EIO), and Ctrl-C ends a reader at once. Runs
                          until Ctrl-C, SIGTERM or 'fusermount3 -u DIR'. Linux
                          only.
)usage",
    1,
    1,
    {},
    RunMount,
    Discovery::kWholeList,
    nullptr,
    MountUnavailable,
    // The module's own limit: the mount answers each request within its own deadline, and a
    // listing that holds the tree for minutes holds the requests that need it too.
    0,
};

}  // namespace host
}  // namespace lumenhall
