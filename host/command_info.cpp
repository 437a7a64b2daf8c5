// info: an entry's properties, one "name: value" line each.
#include <cstdio>
#include <string>
#include <vector>

#include "host/arguments.h"
#include "host/command.h"
#include "host/names.h"
#include "host/output.h"
#include "host/properties.h"
#include "host/server_line.h"
#include "host/utf8.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

int RunInfo(Volume& volume, const Options& options) {
  Resolved resolved = volume.Resolve(options.operands[0]);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  std::vector<Property> properties = ReadProperties(resolved.entry);
  if (properties.empty()) {
    // Entries without a property set (the volume root) still have a name.
    properties.emplace_back(kPropertyTitle, Utf8FromUtf16(resolved.entry->GetName()));
  }
  for (const Property& property : properties) {
    std::printf("%s: %s\n", PropertyName(property.first).c_str(),
                EscapeControls(property.second).c_str());
  }
  if (SplitPath(resolved.path).size() == 1) {
    // A server's folder: which server it is, as servers shows it.
    Child server;
    server.entry = resolved.entry;
    server.name = resolved.name;
    ServerIdentity identity = IdentifyServer(volume, server);
    std::printf("name: %s\nudn: %s\naddress: %s\n", identity.name.c_str(),
                identity.udn.empty() ? "-" : EscapeControls(identity.udn).c_str(),
                identity.address.empty() ? "-" : EscapeControls(identity.address).c_str());
  }
  return kExitSuccess;
}

}  // namespace

extern const Command kInfoCommand = {
    "info",
    R"usage(  info PATH               the entry's properties, one "name: value" line each,
                          in identifier order: url, mime, title, creator, size,
                          class; for a server's folder also its name (NAME~N
                          for servers of one name), udn and the address of its
                          description.
)usage",
    1,
    1,
    {},
    RunInfo,
};

}  // namespace host
}  // namespace lumenhall
