// upnp_browse_bench_gupnp FILE: parses the DIDL-Lite text with GUPnP-AV, a peer, copying into
// ContentObjects the fields that the stack's own parser keeps for the system, so that both
// sides end with the same records. Best of three runs and the peak resident memory.
#include <libgupnp-av/gupnp-av.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/upnp/bench_support.h"
#include "platform/upnp/media_class.h"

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

int main(int argc, char** argv) {
  using namespace lumenhall;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIDL-FILE\n", argv[0]);
    return 2;
  }
  const double baseline = PeakResidentMiB();
  std::string didl;
  FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 1;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    didl.append(buffer, got);
  std::fclose(file);
  double best = 1e9, records = 0;
  size_t objects = 0;
  for (int run = 0; run < kBenchRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<ContentObject> parsed;
    GUPnPDIDLLiteParser* parser = gupnp_didl_lite_parser_new();
    g_signal_connect(parser, "object-available", G_CALLBACK(OnObject), &parsed);
    GError* error = nullptr;
    const gboolean ok = gupnp_didl_lite_parser_parse_didl(parser, didl.c_str(), &error);
    g_object_unref(parser);
    best = std::min(best, Seconds(start));
    if (!ok) {
      std::fprintf(stderr, "gupnp: %s\n", error != nullptr ? error->message : "failed");
      return 1;
    }
    objects = parsed.size();
    records = RecordBytes(parsed) / 1048576.0;
  }
  PrintResult("gupnp-didl", objects, best, didl.size() / 1048576.0, baseline, records);
  return 0;
}
