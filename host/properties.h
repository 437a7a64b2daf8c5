// An entry's properties, read through its property set list component.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lumenhall/channel.h"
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

// What the entry tells this program beyond the contract (lumenhall/channel.h), through its
// details component: a detail's text (UTF-8, empty when the entry has none or no details
// component), the entry's place in its server's order (-1 when none), and its other resources
// (each as a ResourceDetail and its text, those it has).
std::string EntryDetailText(FileSystemEntry* entry, int32_t detail);
int32_t ServerPosition(FileSystemEntry* entry);
std::vector<std::vector<Property>> OtherResources(FileSystemEntry* entry);

}  // namespace host
}  // namespace lumenhall
