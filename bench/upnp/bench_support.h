// What both Browse benchmarks share: the clock, the peak resident memory of this process, and
// the memory held by parsed records.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "upnp/content_directory/browse_soap.h"
#include "upnp/content_directory/content_directory.h"

namespace lumenhall {

constexpr int kBenchRuns = 3;

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The high-water mark of resident memory (VmHWM), in MiB; 0 when unreadable.
inline double PeakResidentMiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
  }
  std::fclose(status);
  return kib / 1024;
}

inline size_t StringBytes(const std::string& text) {
  return text.capacity() > 15 ? text.capacity() + 1 : 0;  // beyond the small-string buffer
}

inline size_t RecordBytes(const std::vector<ContentObject>& objects) {
  size_t bytes = objects.capacity() * sizeof(ContentObject);
  for (const ContentObject& o : objects) {
    bytes += StringBytes(o.id) + StringBytes(o.parentID) + StringBytes(o.refID) +
             StringBytes(o.title) + StringBytes(o.creator) + StringBytes(o.artist);
    bytes += o.resources.capacity() * sizeof(ContentResource);
    for (const ContentResource& r : o.resources) {
      bytes += StringBytes(r.URI) + StringBytes(r.protocolInfo) + StringBytes(r.duration) +
               StringBytes(r.resolution) + StringBytes(r.bitrate) + StringBytes(r.colorDepth);
    }
  }
  return bytes;
}

// One track as minidlna describes it (ASCII, one res); the items of the listing bench.
inline std::string MinidlnaTrack(uint32_t i) {
  char buffer[1024];
  std::snprintf(
      buffer, sizeof buffer,
      "<item id=\"64$0$%u\" parentID=\"64$0\" restricted=\"1\">"
      "<dc:title>track%06u</dc:title><upnp:class>object.item.audioItem.musicTrack"
      "</upnp:class><dc:creator>Unknown Artist</dc:creator><upnp:artist>Unknown Artist"
      "</upnp:artist><upnp:album>Unknown Album</upnp:album>"
      "<res size=\"%u\" duration=\"0:00:00.078\" bitrate=\"16000\" sampleFrequency="
      "\"44100\" nrAudioChannels=\"2\" protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN="
      "MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000\">"
      "http://10.77.0.1:8200/MediaItems/%u.mp3</res></item>",
      i, i, 1251 + i % 7, i + 100);
  return buffer;
}

// The DIDL-Lite document of the tracks from start, as minidlna writes it.
inline std::string MinidlnaDidl(uint32_t start, uint32_t count) {
  std::string didl =
      "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
      "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
  for (uint32_t i = start; i < start + count; ++i) didl += MinidlnaTrack(i);
  didl += "</DIDL-Lite>";
  return didl;
}

// A Browse answer whose Result is didl, escaped, with NumberReturned and TotalMatches.
inline std::string BrowseAnswerOf(const std::string& didl, uint32_t returned, uint32_t total) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
         "<u:BrowseResponse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><Result>" +
         EscapeXml(didl) + "</Result><NumberReturned>" + std::to_string(returned) +
         "</NumberReturned><TotalMatches>" + std::to_string(total) +
         "</TotalMatches><UpdateID>1</UpdateID></u:BrowseResponse></s:Body></s:Envelope>\r\n";
}

inline void PrintResult(const char* mode, size_t objects, double best, double inputMiB,
                        double baselineMiB, double recordsMiB) {
  std::printf(
      "result mode=%s objects=%zu seconds=%.3f peak_mib=%.1f baseline_mib=%.1f input_mib=%.1f "
      "records_mib=%.1f\n",
      mode, objects, best, PeakResidentMiB(), baselineMiB, inputMiB, recordsMiB);
}

// Reads a whole file; false when it cannot be read.
inline bool ReadWholeFile(const char* path, std::string* text) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text->append(buffer, got);
  std::fclose(file);
  return true;
}

// Runs parse(&objects) kBenchRuns times, each into new records, and prints the best time with
// the records of the last run. Returns the exit code: 1 when a parse failed.
template <typename Parse>
int MeasureRuns(const char* mode, double inputMiB, double baselineMiB, Parse parse) {
  double best = 1e9;
  double records = 0;
  size_t objects = 0;
  for (int run = 0; run < kBenchRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<ContentObject> parsed;
    if (!parse(&parsed)) return 1;
    best = std::min(best, Seconds(start));
    objects = parsed.size();
    records = RecordBytes(parsed) / 1048576.0;
  }
  PrintResult(mode, objects, best, inputMiB, baselineMiB, records);
  return 0;
}

// The main of a peer program, `PROGRAM didl|soap FILE`: the file read whole, then parsed by
// parseDidl or parseAnswer (each given the text and the records to fill) in the mode
// "PEER-didl" or "PEER-soap".
template <typename ParseDidl, typename ParseAnswer>
int RunPeer(int argc, char** argv, const std::string& peer, ParseDidl parseDidl,
            ParseAnswer parseAnswer) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "didl" && mode != "soap") {
    std::fprintf(stderr, "usage: %s didl|soap FILE\n", argv[0]);
    return 2;
  }
  const double baseline = PeakResidentMiB();
  std::string text;
  if (!ReadWholeFile(argv[2], &text)) return 1;
  return MeasureRuns((peer + "-" + mode).c_str(), text.size() / 1048576.0, baseline,
                     [&](std::vector<ContentObject>* objects) {
                       return mode == "didl" ? parseDidl(text, objects)
                                             : parseAnswer(text, objects);
                     });
}

}  // namespace lumenhall
