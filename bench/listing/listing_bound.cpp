// How long a slow server holds the host: a server folder whose server pages its answers slowly
// (40 pages of 25 objects, each answered a second after it was asked for) is listed on one host
// thread through GetFirstChild; a moment later a second thread lists another server's folder,
// answered at once, and waits for BrowseLock. Prints how long each GetFirstChild took, how many
// children each folder got, and the first folder's details on how its listing ended.
//   listing_bound [PAGE_MS]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "directory/network_root.h"
#include "entries/media_folder_entry.h"
#include "lumenhall/channel.h"
#include "text/conversions.h"

namespace {

using namespace lumenhall;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kPages = 40;
constexpr uint32_t kPageObjects = 25;

// Two servers: "slow" pages slowly, "fast" answers at once with one object.
class SlowPagingNetwork final : public MediaServerNetwork {
 public:
  explicit SlowPagingNetwork(int pageMs) : pageMs_(pageMs) {}

  bool Start(ServerSink sink, uint32_t) override {
    sink_ = std::move(sink);
    for (const char* udn : {"slow", "fast"}) sink_(MediaServerInfo{udn, udn, "", true}, true);
    return true;
  }
  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  bool Running() override { return true; }

  BrowsePage Browse(const std::string& udn, const std::string&, uint32_t startingIndex, uint32_t,
                    Clock::time_point deadline) override {
    BrowsePage page;
    page.address = "http://slow.example/control";
    const bool slow = udn == "slow";
    const auto answered = Clock::now() + std::chrono::milliseconds(slow ? pageMs_ : 0);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, std::min(answered, deadline), [this] { return stopped_; });
    if (Clock::now() < answered) {
      page.failure = "no answer in time";
      page.timedOut = true;
      return page;
    }
    page.result = std::make_unique<BrowseResult>();
    const uint32_t count = slow ? kPageObjects : 1;
    for (uint32_t i = 0; i < count; ++i) {
      ContentObject object;
      object.id = udn + std::to_string(startingIndex + i);
      object.title = object.id;
      page.result->objects.push_back(object);
    }
    page.result->NumberReturned = count;
    page.result->parsedCount = count;
    page.result->TotalMatches = slow ? kPages * kPageObjects : 1;
    return page;
  }

 private:
  const int pageMs_;
  ServerSink sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

FileSystemEntry* ServerFolder(NetworkRoot& root, const char* name) {
  FileSystemEntry* cursor = nullptr;
  root.GetFirstChild(&cursor);
  while (cursor != nullptr) {
    if (NarrowFromWide(kCodePageUtf8, cursor->GetName()).Text() == std::string(name)) break;
    root.GetNextChild(&cursor);
  }
  FileSystemEntry* found = cursor;
  if (cursor != nullptr) root.EndEnumeration(&cursor);
  return found;
}

// Lists the folder to its end: the seconds GetFirstChild took and the children it gave.
double List(FileSystemEntry* folder, size_t* children) {
  const auto start = Clock::now();
  FileSystemEntry* cursor = nullptr;
  folder->GetFirstChild(&cursor);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *children = 0;
  for (; cursor != nullptr; folder->GetNextChild(&cursor)) ++*children;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int pageMs = argc > 1 ? std::atoi(argv[1]) : 1000;
  SlowPagingNetwork network(pageMs);
  auto* root = new NetworkRoot(network);
  root->ApplyServerEvents();
  FileSystemEntry* slow = ServerFolder(*root, "slow");
  FileSystemEntry* fast = ServerFolder(*root, "fast");
  if (slow == nullptr || fast == nullptr) return 1;
  size_t slowChildren = 0;
  size_t fastChildren = 0;
  double slowSeconds = 0;
  std::thread first([&] { slowSeconds = List(slow, &slowChildren); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double fastSeconds = List(fast, &fastChildren);
  first.join();
  std::printf("slow server, %u pages of %u, each %d ms: GetFirstChild %.1f s, %zu children\n",
              kPages, kPageObjects, pageMs, slowSeconds, slowChildren);
  std::printf(
      "other folder, listed 0.1 s later on another thread: GetFirstChild %.1f s, %zu "
      "children\n",
      fastSeconds, fastChildren);
  auto* details = static_cast<EntryDetails*>(slow->FindComponent(kEntryDetailsId));
  const char* cut = details != nullptr ? details->GetDetail(kDetailListingCut) : nullptr;
  std::printf("slow folder's listing: %s\n", cut != nullptr ? cut : "whole");
  root->ReleaseReference();
  return 0;
}
