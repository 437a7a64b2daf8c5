// File-name extensions for items: players and file managers pick a decoder by
// it, and servers that name items by their title give names without one.
#pragma once

#include <string>

#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

// The extension with its dot (".mp3") of the last path segment of the item's
// resource URL; empty when it has none or one that is no plain short word.
std::string UrlExtension(FileSystemEntry* entry);

// UrlExtension, else the usual extension of the item's MIME type; empty when
// neither gives one.
std::string ItemExtension(FileSystemEntry* entry);

// name with extension appended, unless it ends in it already (in any case).
std::string WithExtension(const std::string& name, const std::string& extension);

}  // namespace host
}  // namespace lumenhall
