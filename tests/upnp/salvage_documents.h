// Documents of three objects for the tests of the recovering pass: two good ones around
// whatever a case puts between them.
#pragma once

#include <string>

namespace lumenhall::salvage {

constexpr char kOpen[] =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";

inline std::string Item(const std::string& id, const std::string& title) {
  return "<item id=\"" + id + "\" parentID=\"0\" restricted=\"1\"><dc:title>" + title +
         "</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
         "<res protocolInfo=\"http-get:*:audio/mpeg:*\" size=\"5\">http://h/" +
         id + ".mp3</res></item>";
}

// The objects One and Three around `middle`.
inline std::string Around(const std::string& middle) {
  return kOpen + Item("1", "One") + middle + Item("3", "Three") + "</DIDL-Lite>";
}

}  // namespace lumenhall::salvage
