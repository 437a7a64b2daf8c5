// servers, and what every command says when discovery found none.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/names.h"
#include "host/output.h"
#include "host/system.h"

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

}  // namespace

bool NeedsServer(Command command) {
  return command != Command::kWatch && command != Command::kNone;
}

bool ReportNoServer(const Volume& volume, const Options& options) {
  if (!NeedsServer(options.command) || !volume.List(volume.Root()).children.empty()) return false;
  std::vector<std::string> interfaces = SearchedInterfaceNames();
  std::string where;
  for (const std::string& name : interfaces) where += (where.empty() ? "" : ", ") + name;
  if (where.empty()) where = "no interface (none is up with an IPv4 address)";
  std::string given = options.servers.empty() ? "" : " nor at the --server URLs";
  std::fprintf(stderr,
               "lumenhall: no media server answered on %s%s; is multicast or UDP port 1900 "
               "blocked?\n",
               EscapeControls(where).c_str(), given.c_str());
  return true;
}

int RunServers(const Volume& volume, const Options&) {
  std::map<std::string, std::string> locations = ServerLocations(volume.Trace());
  for (const Child& child : volume.List(volume.Root()).children) {
    std::string udn = volume.ServerUdn(child.entry);
    auto location = locations.find(udn);
    std::printf("%s\t%s\t%s\n", child.name.c_str(), udn.empty() ? "-" : udn.c_str(),
                location == locations.end() ? "-" : location->second.c_str());
  }
  return kExitSuccess;
}

}  // namespace host
}  // namespace lumenhall
