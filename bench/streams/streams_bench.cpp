// The whole stream stack that OpenStreamForUrl builds, against a web server:
//   streams_bench read URL
//     reads the resource from start to end in 64 KiB reads; prints
//     "bytes N" and "seconds S".
//   streams_bench open-seek URL SIZE COUNT SEED
//     COUNT times: opens a new stack, seeks to a random offset below
//     SIZE - 64 KiB (from SEED), reads 64 KiB and closes the stack; prints
//     "ms T" for each, from the open to the end of the read.
//   streams_bench parallel URL COUNT
//     COUNT stacks in this process, each on a thread of its own, read the resource from start
//     to end in 64 KiB reads at once; prints "bytes N" (all streams together), "seconds S"
//     (until the last ended) and "failed F" (streams that ended short, each named on stderr
//     with where and how).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "streams/open_stream_for_url.h"
#include "streams/owned_stream.h"
#include "text/conversions.h"

using namespace lumenhall;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kPiece = 65536;

OwnedStream Open(const char* url) {
  return OwnedStream(
      OpenStreamForUrl(WideFromNarrow(kCodePageUtf8, url).Text(), LocalFiles::kAllowed));
}

// Reads the resource through a new stack from start to end; the bytes read, -1 after a failure
// (told on stderr).
int64_t ReadAll(const char* url) {
  std::vector<uint8_t> buffer(kPiece);
  OwnedStream stream = Open(url);
  int64_t total = 0;
  for (;;) {
    const int64_t n = stream->Read(buffer.data(), kPiece);
    if (n <= 0) {
      if (n < 0) {
        std::fprintf(stderr, "read failed at %lld: %d\n", static_cast<long long>(total),
                     stream->LastError());
        return -1;
      }
      break;
    }
    total += n;
  }
  return total;
}

int ReadThrough(const char* url) {
  const auto start = Clock::now();
  const int64_t total = ReadAll(url);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("bytes %lld\nseconds %.6f\n", static_cast<long long>(total), seconds);
  return total > 0 ? 0 : 1;
}

int ReadInParallel(const char* url, int count) {
  if (count < 1 || count > 64) return 2;
  std::atomic<int64_t> bytes{0};
  std::atomic<int> failed{0};
  const auto start = Clock::now();
  std::vector<std::thread> readers;
  for (int i = 0; i < count; ++i) {
    readers.emplace_back([&] {
      const int64_t n = ReadAll(url);
      if (n < 0) {
        ++failed;
      } else {
        bytes += n;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("bytes %lld\nseconds %.6f\nfailed %d\n", static_cast<long long>(bytes.load()),
              seconds, failed.load());
  return failed.load() == 0 ? 0 : 1;
}

int OpenSeekRead(const char* url, int64_t size, int count, uint64_t seed) {
  if (size <= kPiece) return 2;
  std::mt19937_64 random(seed);
  std::vector<uint8_t> buffer(kPiece);
  for (int i = 0; i < count; ++i) {
    const int64_t at = static_cast<int64_t>(random() % static_cast<uint64_t>(size - kPiece));
    const auto begin = Clock::now();
    OwnedStream stream = Open(url);
    if (stream->Seek(at, kSeekFromStart) != at || stream->Read(buffer.data(), kPiece) != kPiece) {
      std::fprintf(stderr, "seek and read at %lld failed: %d\n", static_cast<long long>(at),
                   stream->LastError());
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    stream.reset();
    std::printf("ms %.3f\n", ms);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "read" && argc == 3) return ReadThrough(argv[2]);
  if (mode == "parallel" && argc == 4) return ReadInParallel(argv[2], std::atoi(argv[3]));
  if (mode == "open-seek" && argc == 6) {
    return OpenSeekRead(argv[2], std::atoll(argv[3]), std::atoi(argv[4]),
                        std::strtoull(argv[5], nullptr, 10));
  }
  std::fprintf(stderr, "usage: %s read URL | open-seek URL SIZE COUNT SEED | parallel URL COUNT\n",
               argv[0]);
  return 2;
}
