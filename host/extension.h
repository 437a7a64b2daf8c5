// File-name extensions for items: players and file managers pick a decoder by it, and servers
// that name items by their title give names without one. get and the mount add the same one.
#pragma once

#include <string>

#include "lumenhall/host.h"

namespace lumenhall {
namespace host {

// The extension with its dot (".mp3") for content at url of that MIME type:
// - a known type: the URL's suffix where it is one of the type's own (".jpeg" for
//   image/jpeg), else the type's usual one (".wav" for audio/x-wav, whose URL may end in
//   ".pcm");
// - an unknown type: the URL's suffix where it is a media file's (".opus"), else none (a
//   URL's ".php" says nothing of the content).
// Empty when neither gives one.
std::string ExtensionFor(const std::string& url, const std::string& mime);

// ExtensionFor the item's resource URL and MIME type.
std::string ItemExtension(FileSystemEntry* entry);

// name with extension appended, unless it ends in it already, or in another extension of the
// same type (".jpeg" where ".jpg" is given), in any case.
std::string WithExtension(const std::string& name, const std::string& extension);

}  // namespace host
}  // namespace lumenhall
