// listing_bench COUNT [RUNS]: lists one folder of COUNT music tracks through the module's own
// layers, as a host enumerates it: a network that answers each paged Browse by parsing a
// generated SOAP answer (fed in 16 KiB pieces, as a transfer delivers it, pages of at most
// kPageObjects), the folder's populate from its browse source, then every child's name and the
// properties that `lumenhall ls -l` reads. Each run populates a new folder.
//
// Prints, per run and as medians: CPU microseconds per item (the process's CPU time, parse
// included, and without the parse), the heap bytes per item the populated folder holds once
// the answers are gone, the heap's peak per item during the listing, and the allocations per
// item on the way. Built for Windows too, where the heap sizes are the C runtime's (_msize).
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/upnp/bench_support.h"
#include "directory/container_browser.h"
#include "directory/content_records.h"
#include "entries/media_folder_entry.h"
#include "upnp/content_directory/browse_soap.h"

// Every allocation of the process counted, so that the bench sees what the folder holds and
// the peak on the way.
namespace {
#if defined(_WIN32)
size_t BlockSize(void* block) {
  return _msize(block);
}
#else
size_t BlockSize(void* block) {
  return malloc_usable_size(block);
}
#endif

std::atomic<int64_t> heapBytes{0};
std::atomic<int64_t> heapPeak{0};
std::atomic<int64_t> heapAllocations{0};

void* Counted(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  ++heapAllocations;
  int64_t now = heapBytes += static_cast<int64_t>(BlockSize(block));
  int64_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void Uncounted(void* block) {
  if (block == nullptr) return;
  heapBytes -= static_cast<int64_t>(BlockSize(block));
  std::free(block);
}
}  // namespace

void* operator new(size_t size) { return Counted(size); }
void* operator new[](size_t size) { return Counted(size); }
void operator delete(void* block) noexcept { Uncounted(block); }
void operator delete[](void* block) noexcept { Uncounted(block); }
void operator delete(void* block, size_t) noexcept { Uncounted(block); }
void operator delete[](void* block, size_t) noexcept { Uncounted(block); }

namespace lumenhall {
namespace {

// minidlna's cap on one answer.
constexpr uint32_t kPageObjects = 5000;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

std::string Page(uint32_t start, uint32_t count, uint32_t total) {
  return BrowseAnswerOf(MinidlnaDidl(start, count), count, total);
}

// Answers each Browse from the generated pages, parsing the one that starts there.
class GeneratedNetwork final : public MediaServerNetwork {
 public:
  explicit GeneratedNetwork(uint32_t count) {
    for (uint32_t start = 0; start < count; start += kPageObjects) {
      starts_.push_back(start);
      pages_.push_back(Page(start, std::min(kPageObjects, count - start), count));
    }
  }
  bool Start(ServerSink, uint32_t) override { return true; }
  void Stop() override {}
  bool Running() override { return true; }
  BrowsePage Browse(const std::string&, const std::string&, uint32_t startingIndex, uint32_t,
                    std::chrono::steady_clock::time_point) override {
    BrowsePage page;
    auto found = std::find(starts_.begin(), starts_.end(), startingIndex);
    if (found == starts_.end()) {
      page.failure = "no such page";
      return page;
    }
    const double start = CpuSeconds();
    const std::string& text = pages_[found - starts_.begin()];
    BrowseAnswerParser parser;
    for (size_t at = 0; at < text.size(); at += 16384) {
      parser.Feed(text.data() + at, std::min<size_t>(16384, text.size() - at));
    }
    page.result = parser.Finish();
    parseSeconds += CpuSeconds() - start;
    return page;
  }

  double parseSeconds = 0;

 private:
  std::vector<uint32_t> starts_;
  std::vector<std::string> pages_;
};

struct Run {
  double cpuMicros;       // per item, everything
  double pastParseMicros; // per item, without the parse of the answers
  double heldBytes;       // per item, what the populated folder holds
  double peakBytes;       // per item, the heap's peak above the start
  double allocations;     // per item, every allocation on the way, the parse's included
};

// What `lumenhall ls -l` reads of every child.
size_t ReadChild(FileSystemEntry* child) {
  size_t units = 0;
  for (const char16_t* name = child->GetName(); *name != 0; ++name) ++units;
  auto* list = static_cast<PropertySetList*>(child->FindComponent(kPropertySetListId));
  PropertySet* set = list != nullptr ? list->GetFirstSet() : nullptr;
  if (set == nullptr) return units;
  for (int32_t key : {kPropertyResourceUrl, kPropertyClass, kPropertyMimeType, kPropertySize,
                      kPropertyCreator}) {
    if (const char16_t* text = set->Get(key)) units += text[0] != 0;
  }
  return units;
}

Run ListOnce(uint32_t count) {
  GeneratedNetwork network(count);
  auto source = std::make_shared<ContainerBrowser>(network, kBrowseAnswerWaitMs, FolderLimits());
  MediaObjectRecord server = ServerRecord("bench-udn", "Bench");
  const int64_t heapBefore = heapBytes.load();
  const int64_t allocationsBefore = heapAllocations.load();
  heapPeak = heapBefore;
  const double start = CpuSeconds();
  auto* folder = new MediaFolderEntry(source, server);
  FileSystemEntry* cursor = nullptr;
  folder->GetFirstChild(&cursor);
  size_t listed = 0;
  size_t units = 0;
  for (; cursor != nullptr; folder->GetNextChild(&cursor)) {
    units += ReadChild(cursor);
    ++listed;
  }
  const double seconds = CpuSeconds() - start;
  const int64_t held = heapBytes.load() - heapBefore;
  const int64_t peak = heapPeak.load() - heapBefore;
  const int64_t allocations = heapAllocations.load() - allocationsBefore;
  if (listed != count || units == 0) {
    std::fprintf(stderr, "listing_bench: listed %zu of %u\n", listed, count);
    std::exit(1);
  }
  DestroyObject(folder);
  return {seconds * 1e6 / count, (seconds - network.parseSeconds) * 1e6 / count,
          static_cast<double>(held) / count, static_cast<double>(peak) / count,
          static_cast<double>(allocations) / count};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace
}  // namespace lumenhall

int main(int argc, char** argv) {
  using namespace lumenhall;
  if (argc < 2) {
    std::fprintf(stderr, "usage: listing_bench COUNT [RUNS]\n");
    return 2;
  }
  const uint32_t count = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (count == 0 || count > kMaxFolderObjects || runs < 1) return 2;
  std::vector<double> cpu, pastParse, held, peak, allocations;
  for (int i = 0; i < runs; ++i) {
    Run run = ListOnce(count);
    cpu.push_back(run.cpuMicros);
    pastParse.push_back(run.pastParseMicros);
    held.push_back(run.heldBytes);
    peak.push_back(run.peakBytes);
    allocations.push_back(run.allocations);
  }
  std::printf(
      "result items=%u runs=%d cpu_us_per_item=%.2f past_parse_us_per_item=%.2f "
      "held_bytes_per_item=%.0f peak_bytes_per_item=%.0f allocations_per_item=%.1f\n",
      count, runs, Median(cpu), Median(pastParse), Median(held), Median(peak),
      Median(allocations));
  return 0;
}
