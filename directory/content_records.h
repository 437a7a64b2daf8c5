// Records from what the control point stack reports: a server as the top
// folder of its content, and the objects of Browse answers.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "entries/media_object_record.h"
#include "platform/upnp/content_directory.h"
#include "text/narrow_string.h"
#include "text/wide_string.h"

namespace lumenhall {

// A server as a container: its UDN, its friendlyName as title, object "0".
// Both texts are UTF-8.
MediaObjectRecord ServerRecord(const std::string& udn, const std::string& friendlyName);

// One object of a Browse answer: identifier, title, creator, class text, the
// container flag, and URL, size and MIME type of the chosen resource (the
// first http one, else the first).
MediaObjectRecord ContentRecord(const ContentObject& object, const char16_t* serverUdn);

// The UPnP class text of a media class code, e.g. "object.item.audioItem.musicTrack".
NarrowString MediaClassText(uint32_t code);

// Gathers the records of one container over several answers, for servers that
// cap their answers. One object identifier is taken once: an answer that only
// repeats objects already received (a server that ignores StartingIndex) adds
// nothing and ends the gathering.
class ContentPages {
 public:
  explicit ContentPages(const char16_t* serverUdn) : serverUdn_(serverUdn) {}

  // Where the next request starts: the number of objects received so far.
  uint32_t Received() const { return received_; }

  // Appends the answer's new objects to out. True when another request should
  // follow: the answer brought something new and the server's TotalMatches
  // (0 meaning unknown) says there is more.
  bool Add(const BrowseResult& answer, std::vector<MediaObjectRecord>& out);

 private:
  WideString serverUdn_;
  std::set<std::string> seen_;  // object identifiers received
  uint32_t received_ = 0;
};

}  // namespace lumenhall
