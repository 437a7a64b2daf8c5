// An item's resource URL as url, play and m3u give it to a player: only one a player may take.
#pragma once

#include <string>

#include "host/volume.h"

namespace lumenhall {
namespace host {

// Whether a URL from the server may go to a player or a playlist: http or https, no control
// characters. A URL is data: one that started with "-" would be an option to the player, one
// with a line break would be a second playlist entry.
bool PlayableUrl(const std::string& url);

// The item's URL, or empty with a failure message in *error.
std::string ItemUrl(const Resolved& resolved, std::string* error);

}  // namespace host
}  // namespace lumenhall
