// An entry's properties, read through its property set list component.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

using Property = std::pair<int32_t, std::string>;  // identifier, UTF-8 value

// Every property of every set of the entry, in the sets' order and within a set
// in ascending identifier order, through an iterator over a copy of the sets.
// Empty when the entry has no property set list.
std::vector<Property> ReadProperties(FileSystemEntry* entry);

// One property of the entry's first set (read in place), or empty.
std::string FirstSetProperty(FileSystemEntry* entry, int32_t key);

// "url", "mime", "title", "creator", "size", "class", or "property N".
std::string PropertyName(int32_t key);

}  // namespace host
}  // namespace lumenhall
