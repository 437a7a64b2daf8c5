/*
 * Names are settled in two passes: the first notes every child's plain name as taken, the second
 * tries each item's extended name against them all.
 */
#include "host/child_file_names.h"

#include <set>

#include "host/extension.h"
#include "host/file_name_limit.h"
#include "host/files.h"

namespace lumenhall {
namespace host {

std::vector<std::string> ChildFileNames(const std::vector<Child>& children) {
  std::vector<std::string> names;
  names.reserve(children.size());
  std::set<std::string> taken;
  for (const Child& child : children) {
    names.push_back(FitFileName(LocalFileName(child.name)));
    taken.insert(names.back());
  }
  std::set<std::string> given;
  for (size_t i = 0; i < children.size(); ++i) {
    const Child& child = children[i];
    if (!child.folder) {
      std::string extended =
          FitFileName(WithExtension(LocalFileName(child.name), ItemExtension(child.entry)));
      // With items "a" and "a.mp3", the first stays "a" if its extension would make it "a.mp3".
      if (extended != names[i] && taken.insert(extended).second) names[i] = extended;
    }
    // Cleared, not erased, so that names[i] still belongs to children[i].
    if (!given.insert(names[i]).second) names[i].clear();
  }
  return names;
}

}  // namespace host
}  // namespace lumenhall
