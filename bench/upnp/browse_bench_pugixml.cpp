// upnp_browse_bench_pugixml didl FILE: parses the DIDL-Lite text with pugixml, a peer (a fast
//   DOM parser that knows no namespaces: it matches the prefixes the generated answer uses),
//   copying into ContentObjects the fields that the stack's own parser keeps, so that both sides
//   end with the same records.
// upnp_browse_bench_pugixml soap FILE: the whole answer: the envelope parsed, the Result's text
//   taken out (decoded by pugixml), then the same DIDL-Lite parse.
// Best of three runs and the peak resident memory; run each mode in a fresh process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "bench/upnp/bench_support.h"
#include "upnp/content_directory/media_class.h"

namespace lumenhall {
namespace {

void Copy(const pugi::xml_node& node, const char* name, std::string* field) {
  const pugi::xml_node child = node.child(name);
  if (child) field->assign(child.child_value());
}

void CopyAttribute(const pugi::xml_node& node, const char* name, std::string* field) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (attribute) field->assign(attribute.value());
}

void ReadObject(const pugi::xml_node& node, std::vector<ContentObject>* objects) {
  objects->emplace_back();
  ContentObject& object = objects->back();
  object.isContainer = std::strcmp(node.name(), "container") == 0;
  CopyAttribute(node, "id", &object.id);
  CopyAttribute(node, "parentID", &object.parentID);
  CopyAttribute(node, "refID", &object.refID);
  object.restricted = node.attribute("restricted").as_bool();
  object.searchable = node.attribute("searchable").as_bool();
  object.childCount = node.attribute("childCount").as_int(-1);
  Copy(node, "dc:title", &object.title);
  Copy(node, "dc:creator", &object.creator);
  Copy(node, "upnp:artist", &object.artist);
  const pugi::xml_node upnpClass = node.child("upnp:class");
  object.mediaClass = upnpClass ? MediaClassCode(upnpClass.child_value()) : 0;
  for (pugi::xml_node res = node.child("res"); res; res = res.next_sibling("res")) {
    object.resources.emplace_back();
    ContentResource& resource = object.resources.back();
    resource.URI = res.child_value();
    CopyAttribute(res, "protocolInfo", &resource.protocolInfo);
    resource.size = res.attribute("size").as_llong(-1);
    CopyAttribute(res, "duration", &resource.duration);
    CopyAttribute(res, "resolution", &resource.resolution);
    CopyAttribute(res, "bitrate", &resource.bitrate);
    CopyAttribute(res, "colorDepth", &resource.colorDepth);
  }
}

bool ParseDidl(const char* didl, size_t size, std::vector<ContentObject>* objects) {
  pugi::xml_document document;
  if (!document.load_buffer(didl, size)) return false;
  for (pugi::xml_node node = document.child("DIDL-Lite").first_child(); node;
       node = node.next_sibling()) {
    const char* name = node.name();
    if (std::strcmp(name, "item") == 0 || std::strcmp(name, "container") == 0) {
      ReadObject(node, objects);
    }
  }
  return true;
}

bool ParseAnswer(const std::string& answer, std::vector<ContentObject>* objects) {
  pugi::xml_document envelope;
  if (!envelope.load_buffer(answer.data(), answer.size())) return false;
  const pugi::xml_node result =
      envelope.child("s:Envelope").child("s:Body").child("u:BrowseResponse").child("Result");
  if (!result) return false;
  const char* didl = result.child_value();
  return ParseDidl(didl, std::strlen(didl), objects);
}

}  // namespace
}  // namespace lumenhall

int main(int argc, char** argv) {
  using namespace lumenhall;
  return RunPeer(
      argc, argv, "pugixml",
      [](const std::string& text, std::vector<ContentObject>* objects) {
        return ParseDidl(text.data(), text.size(), objects);
      },
      [](const std::string& text, std::vector<ContentObject>* objects) {
        return ParseAnswer(text, objects);
      });
}
