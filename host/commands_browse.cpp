// ls, tree and info: what the folders hold and what the entries say.
#include <cstdio>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/names.h"
#include "host/output.h"
#include "host/properties.h"
#include "host/utf8.h"

namespace lumenhall {
namespace host {

namespace {

// How deep tree goes without --depth: a bound against servers whose containers
// hold themselves.
constexpr int kDefaultTreeDepth = 64;

void PrintListing(const Child& child, bool longListing) {
  std::string name = ListedName(child.name, child.folder);
  if (longListing) {
    name = LongListingLine(FirstSetProperty(child.entry, kPropertySize),
                           FirstSetProperty(child.entry, kPropertyMimeType),
                           FirstSetProperty(child.entry, kPropertyClass), name);
  }
  std::printf("%s\n", name.c_str());
}

void PrintTree(FileSystemEntry* folder, const std::string& indent, int levelsLeft) {
  std::vector<Child> children = ListChildren(folder);
  for (size_t i = 0; i < children.size(); ++i) {
    bool last = i + 1 == children.size();
    std::printf("%s%s%s\n", indent.c_str(), last ? "└── " : "├── ",
                ListedName(children[i].name, children[i].folder).c_str());
    if (children[i].folder && levelsLeft > 1) {
      PrintTree(children[i].entry, indent + (last ? "    " : "│   "), levelsLeft - 1);
    }
  }
}

}  // namespace

int RunLs(FileSystemEntry* root, const Options& options) {
  std::string path = options.operands.empty() ? "/" : options.operands[0];
  Resolved resolved = ResolvePath(root, path);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  if (!resolved.folder) {
    Child item;
    item.entry = resolved.entry;
    item.name = resolved.name;
    PrintListing(item, options.longListing);
    return kExitSuccess;
  }
  for (const Child& child : ListChildren(resolved.entry)) PrintListing(child, options.longListing);
  return kExitSuccess;
}

int RunTree(FileSystemEntry* root, const Options& options) {
  std::string path = options.operands.empty() ? "/" : options.operands[0];
  Resolved resolved = ResolvePath(root, path);
  if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
  std::printf("%s\n", resolved.folder && resolved.path != "/" ? (resolved.path + "/").c_str()
                                                              : resolved.path.c_str());
  int depth = options.depth >= 0 ? options.depth : kDefaultTreeDepth;
  if (resolved.folder && depth > 0) PrintTree(resolved.entry, "", depth);
  return kExitSuccess;
}

int RunInfo(FileSystemEntry* root, const Options& options) {
  Resolved resolved = ResolvePath(root, options.operands[0]);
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

}  // namespace host
}  // namespace lumenhall
