#include "host/server_line.h"

#include <set>

#include "host/names.h"

namespace lumenhall {
namespace host {

namespace {

// The UDN of the one server that arrived under that written name; empty when none did, or
// more than one (servers of one name).
std::string UdnOfOnlyServerNamed(const Volume& volume, const std::string& writtenName) {
  std::set<std::string> udns;
  for (const Volume::Arrival& arrival : volume.Arrivals()) {
    if (EscapeName(arrival.name) == writtenName) udns.insert(arrival.udn);
  }
  return udns.size() == 1 ? *udns.begin() : "";
}

}  // namespace

ServerIdentity IdentifyServer(const Volume& volume, const Child& server) {
  ServerIdentity identity;
  identity.name = server.name;
  // The arrival lines tell a server by its name where no other server has that name: asking
  // the folder (Volume::ServerUdn lists it) would rebuild its children, which the caller may
  // hold (watch holds the folders it watches).
  identity.udn = UdnOfOnlyServerNamed(volume, server.baseName);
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
