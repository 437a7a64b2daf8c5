// What both Browse benchmarks share: the clock, the peak resident memory of this process, and
// the memory held by parsed records.
#ifndef LUMENHALL_BENCH_UPNP_BENCH_SUPPORT_H_
#define LUMENHALL_BENCH_UPNP_BENCH_SUPPORT_H_

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/upnp/content_directory.h"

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

inline void PrintResult(const char* mode, size_t objects, double best, double inputMiB,
                        double baselineMiB, double recordsMiB) {
  std::printf(
      "result mode=%s objects=%zu seconds=%.3f peak_mib=%.1f baseline_mib=%.1f input_mib=%.1f "
      "records_mib=%.1f\n",
      mode, objects, best, PeakResidentMiB(), baselineMiB, inputMiB, recordsMiB);
}

}  // namespace lumenhall

#endif  // LUMENHALL_BENCH_UPNP_BENCH_SUPPORT_H_
