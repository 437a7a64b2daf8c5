// An item's resource URL as url, play and m3u give it to a player: only one a player may take.
#pragma once

#include <string>

#include "host/volume.h"

namespace lumenhall {
namespace host {

// Whether a URL from the server may go to a player or a playlist: http, and no character that
// EscapeControls escapes (names.h). A URL is data: one that started with "-" would be an
// option to the player, one with a line break (or NEL, or U+2028) would be a second playlist
// entry. https is refused too: the module reads no https, so a server that hands it out
// sends the player somewhere the module never checked.
bool PlayableUrl(const std::string& url);

// The item's URL, or empty with a failure message in *error.
std::string ItemUrl(const Resolved& resolved, std::string* error);

}  // namespace host
}  // namespace lumenhall
