// The file names of a folder's children, as the mount shows them and get saves them: the one
// place where the naming rules of names.h (FileName, WindowsFileName), the extensions of
// extension.h and the cut of file_name_limit.h come together.
#pragma once

#include <string>
#include <vector>

#include "host/volume.h"

namespace lumenhall {
namespace host {

// One file name per child, in the children's order: the written name as a local file name
// (LocalFileName), an item with its extension where that takes no other child's name, each
// cut to what a file system holds (FitFileName). Empty for a child whose cut name an earlier
// child's takes already (two long names whose hashes agree: not in practice).
std::vector<std::string> ChildFileNames(const std::vector<Child>& children);

}  // namespace host
}  // namespace lumenhall
