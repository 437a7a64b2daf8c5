/*
 * Asks the volume for a server's UDN and address and joins them to its folder name as one
 * tab-separated line.
 */
#include "host/server_line.h"

#include "host/names.h"

namespace lumenhall {
namespace host {

ServerIdentity IdentifyServer(const Volume& volume, const Child& server) {
  return {server.name, volume.ServerUdn(server.entry), volume.ServerAddress(server.entry)};
}

std::string ServerLine(const ServerIdentity& server) {
  // An empty text becomes "-", so the UDN and address columns are never blank.
  auto field = [](const std::string& text) { return text.empty() ? "-" : EscapeControls(text); };
  return server.name + "\t" + field(server.udn) + "\t" + field(server.address);
}

std::string ServerLine(const Volume& volume, const Child& server) {
  return ServerLine(IdentifyServer(volume, server));
}

}  // namespace host
}  // namespace lumenhall
