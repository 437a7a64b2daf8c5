// streams_bench URL SEEKS: reads the resource at URL through the stack that
// OpenStreamForUrl builds, in 64 KiB reads from start to end, then times
// SEEKS random seeks each followed by one 64 KiB read. Prints
// "bytes N", "seconds S", "seek_median_ms M", "seek_mean_ms A".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "streams/open_stream_for_url.h"
#include "streams/owned_stream.h"
#include "text/conversions.h"

using namespace lumenhall;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL SEEKS\n", argv[0]);
    return 2;
  }
  const int seeks = std::atoi(argv[2]);
  constexpr int64_t kPiece = 65536;
  std::vector<uint8_t> buffer(kPiece);
  OwnedStream stream(
      OpenStreamForUrl(WideFromNarrow(kCodePageUtf8, argv[1]).Text(), LocalFiles::kAllowed));

  auto start = Clock::now();
  int64_t total = 0;
  for (;;) {
    int64_t n = stream->Read(buffer.data(), kPiece);
    if (n <= 0) {
      if (n < 0)
        std::fprintf(stderr, "read failed at %lld: %d\n", static_cast<long long>(total),
                     stream->LastError());
      break;
    }
    total += n;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("bytes %lld\nseconds %.6f\n", static_cast<long long>(total), seconds);

  std::mt19937_64 random(7);
  std::vector<double> latencies;
  for (int i = 0; i < seeks && total > kPiece; ++i) {
    int64_t at = static_cast<int64_t>(random() % static_cast<uint64_t>(total - kPiece));
    auto begin = Clock::now();
    if (stream->Seek(at, kSeekFromStart) != at || stream->Read(buffer.data(), kPiece) != kPiece) {
      std::fprintf(stderr, "seek and read at %lld failed: %d\n", static_cast<long long>(at),
                   stream->LastError());
      return 1;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
  if (!latencies.empty()) {
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (double l : latencies) mean += l / static_cast<double>(latencies.size());
    std::printf("seek_median_ms %.3f\nseek_mean_ms %.3f\n", sorted[sorted.size() / 2], mean);
  }
  return total > 0 ? 0 : 1;
}
