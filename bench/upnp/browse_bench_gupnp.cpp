// upnp_browse_bench_gupnp didl FILE: parses the DIDL-Lite text with GUPnP-AV, a peer, copying
//   into ContentObjects the fields that the stack's own parser keeps for the system, so that both
//   sides end with the same records.
// upnp_browse_bench_gupnp soap FILE: the whole answer as a GUPnP control point meets it: the SOAP
//   envelope read with libxml2 (as GUPnP's service proxy does), the Result's text taken out, then
//   the same DIDL-Lite parse.
// Best of three runs and the peak resident memory; run each mode in a fresh process.
#include <libgupnp-av/gupnp-av.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/upnp/bench_support.h"
#include "upnp/content_directory/media_class.h"

namespace lumenhall {
namespace {

void Copy(const char* text, std::string* field) {
  if (text != nullptr) field->assign(text);
}

void OnObject(GUPnPDIDLLiteParser*, GUPnPDIDLLiteObject* source, gpointer data) {
  auto* objects = static_cast<std::vector<ContentObject>*>(data);
  objects->emplace_back();
  ContentObject& object = objects->back();
  Copy(gupnp_didl_lite_object_get_id(source), &object.id);
  Copy(gupnp_didl_lite_object_get_parent_id(source), &object.parentID);
  Copy(gupnp_didl_lite_object_get_title(source), &object.title);
  Copy(gupnp_didl_lite_object_get_creator(source), &object.creator);
  Copy(gupnp_didl_lite_object_get_artist(source), &object.artist);
  object.restricted = gupnp_didl_lite_object_get_restricted(source);
  const char* upnpClass = gupnp_didl_lite_object_get_upnp_class(source);
  object.mediaClass = upnpClass != nullptr ? MediaClassCode(upnpClass) : 0;
  GList* resources = gupnp_didl_lite_object_get_resources(source);
  for (GList* node = resources; node != nullptr; node = node->next) {
    auto* res = static_cast<GUPnPDIDLLiteResource*>(node->data);
    object.resources.emplace_back();
    ContentResource& resource = object.resources.back();
    Copy(gupnp_didl_lite_resource_get_uri(res), &resource.URI);
    resource.size = gupnp_didl_lite_resource_get_size64(res);
    if (GUPnPProtocolInfo* info = gupnp_didl_lite_resource_get_protocol_info(res)) {
      char* text = gupnp_protocol_info_to_string(info);
      Copy(text, &resource.protocolInfo);
      g_free(text);
    }
  }
  g_list_free_full(resources, g_object_unref);
}

}  // namespace
}  // namespace lumenhall

namespace lumenhall {
namespace {

bool ParseDidl(const char* didl, std::vector<ContentObject>* objects) {
  GUPnPDIDLLiteParser* parser = gupnp_didl_lite_parser_new();
  g_signal_connect(parser, "object-available", G_CALLBACK(OnObject), objects);
  GError* error = nullptr;
  const gboolean ok = gupnp_didl_lite_parser_parse_didl(parser, didl, &error);
  g_object_unref(parser);
  if (!ok) {
    std::fprintf(stderr, "gupnp: %s\n", error != nullptr ? error->message : "failed");
    g_clear_error(&error);
  }
  return ok;
}

xmlNode* Child(xmlNode* parent, const char* name) {
  for (xmlNode* node = parent != nullptr ? parent->children : nullptr; node != nullptr;
       node = node->next) {
    if (node->type == XML_ELEMENT_NODE &&
        std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0) {
      return node;
    }
  }
  return nullptr;
}

bool ParseAnswer(const std::string& answer, std::vector<ContentObject>* objects) {
  // The Result is one text node of tens of MiB: libxml2 needs XML_PARSE_HUGE to keep it.
  xmlDoc* document = xmlReadMemory(answer.data(), static_cast<int>(answer.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_HUGE);
  if (document == nullptr) return false;
  xmlNode* result =
      Child(Child(Child(xmlDocGetRootElement(document), "Body"), "BrowseResponse"), "Result");
  xmlChar* didl = result != nullptr ? xmlNodeGetContent(result) : nullptr;
  xmlFreeDoc(document);
  if (didl == nullptr) return false;
  const bool ok = ParseDidl(reinterpret_cast<const char*>(didl), objects);
  xmlFree(didl);
  return ok;
}

}  // namespace
}  // namespace lumenhall

int main(int argc, char** argv) {
  using namespace lumenhall;
  return RunPeer(
      argc, argv, "gupnp",
      [](const std::string& text, std::vector<ContentObject>* objects) {
        return ParseDidl(text.c_str(), objects);
      },
      [](const std::string& text, std::vector<ContentObject>* objects) {
        return ParseAnswer(text, objects);
      });
}
