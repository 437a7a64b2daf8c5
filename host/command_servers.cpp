// servers: each server's folder name, UDN and description address.
#include <cstdio>
#include <string>

#include "host/arguments.h"
#include "host/command.h"
#include "host/output.h"
#include "host/server_line.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

// The root's children are the servers, printed in the order List gives them. An empty list needs
// no case here, as the command runs only once a server is there.
int RunServers(Volume& volume, const Options&) {
  for (const Child& child : volume.List(volume.Root()).children) {
    std::printf("%s\n", ServerLine(volume, child).c_str());
  }
  return kExitSuccess;
}

}  // namespace

// With no operand, kServerOfPath would wait for the whole list too; kWholeList says so outright.
extern const Command kServersCommand = {
    "servers",
    R"usage(  servers                 each media server: its folder name, UDN and the
                          address of its description, one a line, by name.
)usage",
    0,
    0,
    {},
    RunServers,
    Discovery::kWholeList,
};

}  // namespace host
}  // namespace lumenhall
