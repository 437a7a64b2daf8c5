/*
 * Gives the URL under which a player can fetch an item, or an empty string with the reason in
 * *error, which stays untouched on success.
 */
#include "host/item_url.h"

#include "host/names.h"
#include "host/properties.h"

namespace lumenhall {
namespace host {

bool PlayableUrl(const std::string& url) {
  if (url.rfind("http://", 0) != 0) return false;
  return EscapeControls(url) == url;
}

std::string ItemUrl(const Resolved& resolved, std::string* error) {
  if (resolved.folder) {
    *error = "is a folder";
    return "";
  }
  std::string url = FirstSetProperty(resolved.entry, kPropertyResourceUrl);
  if (url.empty()) {
    *error = "has no resource URL";
  } else if (!PlayableUrl(url)) {
    *error = "its resource URL is no http URL: " + EscapeControls(url);
    url.clear();
  }
  return url;
}

}  // namespace host
}  // namespace lumenhall
