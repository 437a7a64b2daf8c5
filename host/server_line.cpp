#include "host/server_line.h"

#include <map>
#include <set>

#include "host/names.h"

namespace lumenhall {
namespace host {

namespace {

// The module's line for each arrival: "server: arrived <udn> <name> (<location>)".
constexpr char kArrivalLine[] = "server: arrived ";

// The UDN of the one server that arrived under that written name, from the module's arrival
// lines; empty when none did, or more than one (servers of one name).
std::string UdnOfOnlyServerNamed(const TraceFile& trace, const std::string& writtenName) {
  std::set<std::string> udns;
  int64_t offset = 0;
  trace.ForEachLine(&offset, [&](const std::string& line) {
    if (line.rfind(kArrivalLine, 0) != 0 || line.empty() || line.back() != ')') return;
    std::string rest = line.substr(sizeof kArrivalLine - 1);
    size_t space = rest.find(' ');
    size_t open = rest.rfind(" (");
    if (space == std::string::npos || open == std::string::npos || open < space) return;
    if (EscapeName(rest.substr(space + 1, open - space - 1)) == writtenName) {
      udns.insert(rest.substr(0, space));
    }
  });
  return udns.size() == 1 ? *udns.begin() : "";
}

}  // namespace

ServerIdentity IdentifyServer(const Volume& volume, const Child& server) {
  ServerIdentity identity;
  identity.name = server.name;
  // The arrival lines tell a server by its name where no other server has that name: asking
  // the folder (Volume::ServerUdn lists it) would rebuild its children, which the caller may
  // hold (watch holds the folders it watches).
  identity.udn = UdnOfOnlyServerNamed(volume.Trace(), server.baseName);
  if (identity.udn.empty()) identity.udn = volume.ServerUdn(server.entry);
  if (!identity.udn.empty()) identity.address = volume.ServerAddress(identity.udn);
  return identity;
}

std::string ServerLine(const ServerIdentity& server) {
  auto field = [](const std::string& text) { return text.empty() ? "-" : EscapeControls(text); };
  return server.name + "\t" + field(server.udn) + "\t" + field(server.address);
}

std::string ServerLine(const Volume& volume, const Child& server) {
  return ServerLine(IdentifyServer(volume, server));
}

}  // namespace host
}  // namespace lumenhall
