// servers: each server's folder name, UDN and description address.
#include <cstdio>
#include <map>
#include <string>

#include "host/arguments.h"
#include "host/command.h"
#include "host/output.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

// The module's line for each arrival: "server: arrived <udn> <name> (<location>)". The
// location is an http URL, which holds no space, so it is the text after the last " (".
constexpr char kArrivalLine[] = "server: arrived ";

// Description addresses by UDN, from the arrivals traced so far (the latest one wins).
std::map<std::string, std::string> ServerLocations(const TraceFile& trace) {
  std::map<std::string, std::string> locations;
  int64_t offset = 0;
  trace.ForEachLine(&offset, [&locations](const std::string& line) {
    if (line.rfind(kArrivalLine, 0) != 0 || line.empty() || line.back() != ')') return;
    std::string rest = line.substr(sizeof kArrivalLine - 1);
    size_t space = rest.find(' ');
    size_t open = rest.rfind(" (");
    if (space == std::string::npos || open == std::string::npos) return;
    locations[rest.substr(0, space)] = rest.substr(open + 2, rest.size() - open - 3);
  });
  return locations;
}

int RunServers(Volume& volume, const Options&) {
  std::map<std::string, std::string> locations = ServerLocations(volume.Trace());
  for (const Child& child : volume.List(volume.Root()).children) {
    std::string udn = volume.ServerUdn(child.entry);
    auto location = locations.find(udn);
    std::printf("%s\t%s\t%s\n", child.name.c_str(), udn.empty() ? "-" : udn.c_str(),
                location == locations.end() ? "-" : location->second.c_str());
  }
  return kExitSuccess;
}

}  // namespace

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
