// upnp_browse_bench generate DIR COUNT: writes DIR/answer.xml (a Browse answer of COUNT music
//   tracks with non-ASCII titles and two res each, Result escaped) and DIR/didl.xml (its Result).
// upnp_browse_bench generate-tracks DIR COUNT: writes DIR/tracks.xml, a Browse answer of COUNT
//   tracks as minidlna describes them (the items of the listing bench: ASCII, one res each);
//   81,400 of them make a 58.5 MB answer.
// upnp_browse_bench soap FILE: parses the answer as a transfer delivers it, in 64 KiB pieces,
//   never holding it whole; prints the best of three runs and the peak resident memory.
// upnp_browse_bench whole FILE: the same answer held in memory and handed to the parser at once
//   (ParseBrowseAnswer), as a peer parser takes it.
// upnp_browse_bench didl FILE: the same for the DIDL-Lite text alone, held whole in memory as a
//   peer parser needs it.
// Run each mode in a fresh process: the peak memory is the process's high-water mark.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/upnp/bench_support.h"
#include "upnp/content_directory/browse_soap.h"
#include "upnp/content_directory/didl_lite.h"

namespace lumenhall {
namespace {

// Builds one item whose numbers all follow from i, so the same COUNT gives the same bytes each
// time. For i = 25 the album is 25 / 12 = 2, the track number 25 % 12 + 1 = 2, both durations
// 0:04:25, and the FLAC size 26000000 + 25 * 977 = 26024425.
std::string Track(int i) {
  char buffer[2048];
  // The arguments must keep the order of the placeholders. The LL constants make the sizes long
  // long, as %lld needs. A \x escape takes in every hex digit after it, so a title letter from a
  // to f right behind one would need a split literal.
  std::snprintf(
      buffer, sizeof buffer,
      "<item id=\"64$3$%d\" parentID=\"64$3\" restricted=\"1\">"
      "<dc:title>Tr\xC3\xA4umerei Nr. %d \xE2\x80\x94 \xE5\xA4\x9C\xE3\x81\xAE\xE6\x9B\xB2 "
      "\xE2\x99\xAB</dc:title>"
      "<dc:creator>Bj\xC3\xB6rk Gu\xC3\xB0mundsd\xC3\xB3ttir</dc:creator>"
      "<upnp:artist>Bj\xC3\xB6rk</upnp:artist><upnp:album>Homog\xC3\xA9nic %d</upnp:album>"
      "<upnp:genre>\xC3\x89lectronique</upnp:genre>"
      "<upnp:originalTrackNumber>%d</upnp:originalTrackNumber>"
      "<upnp:class>object.item.audioItem.musicTrack</upnp:class>"
      "<res size=\"%lld\" duration=\"0:04:%02d.000\" bitrate=\"110250\" sampleFrequency=\"44100\" "
      "nrAudioChannels=\"2\" protocolInfo=\"http-get:*:audio/flac:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
      "DLNA.ORG_FLAGS=01700000000000000000000000000000\">"
      "http://192.168.1.5:8200/MediaItems/%d.flac</res>"
      "<res size=\"%lld\" duration=\"0:04:%02d.000\" bitrate=\"40000\" protocolInfo=\"http-get:*:"
      "audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=1\">"
      "http://192.168.1.5:8200/Transcode/%d.mp3</res></item>",
      i, i, i / 12, i % 12 + 1, 26000000LL + i * 977LL, i % 60, i, 9600000LL + i * 311LL, i % 60,
      i);
  return buffer;
}

int Generate(const std::string& dir, int count) {
  std::string didl =
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
      "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
  for (int i = 0; i < count; ++i) didl += Track(i);
  didl += "</DIDL-Lite>";
  const std::string answer =
      BrowseAnswerOf(didl, static_cast<uint32_t>(count), static_cast<uint32_t>(count));
  for (const auto& [name, text] :
       {std::pair<const char*, const std::string*>{"answer.xml", &answer}, {"didl.xml", &didl}}) {
    FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    if (file == nullptr || std::fwrite(text->data(), 1, text->size(), file) != text->size()) {
      std::perror(name);
      return 1;
    }
    std::fclose(file);
  }
  std::printf("generated items=%d answer_mib=%.1f didl_mib=%.1f\n", count,
              answer.size() / 1048576.0, didl.size() / 1048576.0);
  return answer.size() > kMaxSoapAnswerSize ? 1 : 0;
}

int GenerateTracks(const std::string& dir, int count) {
  const uint32_t n = static_cast<uint32_t>(count);
  const std::string answer = BrowseAnswerOf(MinidlnaDidl(0, n), n, n);
  FILE* file = std::fopen((dir + "/tracks.xml").c_str(), "wb");
  if (file == nullptr || std::fwrite(answer.data(), 1, answer.size(), file) != answer.size()) {
    std::perror("tracks.xml");
    return 1;
  }
  std::fclose(file);
  std::printf("generated tracks=%d answer_mb=%.1f\n", count, answer.size() / 1e6);
  return answer.size() > kMaxSoapAnswerSize ? 1 : 0;
}

int ParseWhole(const char* path) {
  const double baseline = PeakResidentMiB();
  std::string answer;
  if (!ReadWholeFile(path, &answer)) return 1;
  return MeasureRuns("whole", answer.size() / 1048576.0, baseline,
                     [&](std::vector<ContentObject>* objects) {
                       const std::unique_ptr<BrowseResult> result = ParseBrowseAnswer(answer);
                       if (result->error != kBrowseOk) {
                         std::fprintf(stderr, "whole: error %d\n", result->error);
                         return false;
                       }
                       *objects = std::move(result->objects);
                       return true;
                     });
}

// The file is opened and read inside the timed function, so the seconds include the reading. stat
// only supplies the input size for the report.
int ParseSoap(const char* path) {
  const double baseline = PeakResidentMiB();
  struct stat status;
  if (stat(path, &status) != 0) return 1;
  // Allocated once and reused by all runs, after the baseline was taken.
  std::vector<char> piece(64 * 1024);
  return MeasureRuns(
      "soap", status.st_size / 1048576.0, baseline, [&](std::vector<ContentObject>* objects) {
        FILE* file = std::fopen(path, "rb");
        if (file == nullptr) return false;
        BrowseAnswerParser parser;
        // A file of 150000 bytes arrives as pieces of 65536, 65536 and 18928 bytes.
        for (size_t got; (got = std::fread(piece.data(), 1, piece.size(), file)) > 0;) {
          // A refused piece ends the reading early; the error is then taken from Finish below.
          if (!parser.Feed(piece.data(), got)) break;
        }
        std::fclose(file);
        const std::unique_ptr<BrowseResult> result = parser.Finish();
        if (result->error != kBrowseOk) {
          std::fprintf(stderr, "soap: error %d\n", result->error);
          return false;
        }
        *objects = std::move(result->objects);
        return true;
      });
}

// Unlike ParseSoap, this reads the file before the clock starts, so the seconds cover the parse
// alone. The baseline comes before the read, so the text counts towards the peak above it.
int ParseDidl(const char* path) {
  const double baseline = PeakResidentMiB();
  std::string didl;
  if (!ReadWholeFile(path, &didl)) return 1;
  return MeasureRuns("didl", didl.size() / 1048576.0, baseline,
                     [&](std::vector<ContentObject>* objects) {
                       return ParseDidlLite(didl, objects) == XmlStatus::kOk;
                     });
}

}  // namespace
}  // namespace lumenhall

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 4) return lumenhall::Generate(argv[2], std::atoi(argv[3]));
  if (mode == "generate-tracks" && argc == 4) {
    return lumenhall::GenerateTracks(argv[2], std::atoi(argv[3]));
  }
  if (mode == "whole" && argc == 3) return lumenhall::ParseWhole(argv[2]);
  if (mode == "soap" && argc == 3) return lumenhall::ParseSoap(argv[2]);
  if (mode == "didl" && argc == 3) return lumenhall::ParseDidl(argv[2]);
  std::fprintf(
      stderr,
      "usage: %s generate DIR COUNT | generate-tracks DIR COUNT | soap FILE | whole FILE | "
      "didl FILE\n",
      argv[0]);
  return 2;
}
