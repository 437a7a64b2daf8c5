// info: an entry's properties, one "name: value" line each.
#include <cstdio>
#include <string>
#include <vector>

#include "host/arguments.h"
#include "host/command.h"
#include "host/names.h"
#include "host/output.h"
#include "host/properties.h"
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
  return kExitSuccess;
}

}  // namespace

extern const Command kInfoCommand = {
    "info",
    R"usage(  info PATH               the entry's properties, one "name: value" line each,
                          in identifier order: url, mime, title, creator, size,
                          class.
)usage",
    1,
    1,
    {},
    RunInfo,
};

}  // namespace host
}  // namespace lumenhall
