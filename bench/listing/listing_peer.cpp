// listing_peer MODULE SERVER PATH RUNS -- PEER-COMMAND...: in the client namespace of a test
// network, loads the module as a host does, waits (bounded) until the folder at PATH below the
// server folder named SERVER shows, then takes turns RUNS times: one listing of that folder
// through the module (a fresh populate: the Browse pages, the records, the entries, and every
// child's name and the properties `lumenhall ls -l` reads) and one run of the peer command
// (raw paged SOAP with curl). Prints each run's times and the medians, ours / peer.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lumenhall/host.h"

extern char** environ;

namespace {

using namespace lumenhall;
using Clock = std::chrono::steady_clock;

std::string Ascii(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// The child named name, or null; the folder's enumeration is ended.
FileSystemEntry* Child(FileSystemEntry* folder, const std::string& name) {
  FileSystemEntry* cursor = nullptr;
  folder->GetFirstChild(&cursor);
  while (cursor != nullptr && Ascii(cursor->GetName()) != name) folder->GetNextChild(&cursor);
  if (cursor != nullptr) {
    FileSystemEntry* found = cursor;
    folder->EndEnumeration(&cursor);
    return found;
  }
  return nullptr;
}

// One listing: every child's name and the first set's properties. Returns the children.
size_t List(FileSystemEntry* folder) {
  size_t count = 0;
  size_t units = 0;
  FileSystemEntry* cursor = nullptr;
  folder->GetFirstChild(&cursor);
  for (; cursor != nullptr; folder->GetNextChild(&cursor)) {
    units += Ascii(cursor->GetName()).size();
    auto* list = static_cast<PropertySetList*>(cursor->FindComponent(kPropertySetListId));
    PropertySet* set = list != nullptr ? list->GetFirstSet() : nullptr;
    for (int32_t key : {kPropertySize, kPropertyMimeType, kPropertyClass}) {
      if (set != nullptr) units += Ascii(set->Get(key)).size();
    }
    ++count;
  }
  return units > 0 ? count : 0;
}

double RunPeer(char** argv) {
  const Clock::time_point start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7 || std::string(argv[5]) != "--") {
    std::fprintf(stderr, "usage: listing_peer MODULE SERVER PATH RUNS -- PEER-COMMAND...\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  auto create = module != nullptr ? reinterpret_cast<TavoCreateDriverFunction>(
                                        dlsym(module, "TavoFileSystemDriver_Create"))
                                  : nullptr;
  FileSystemDriver* driver = create != nullptr ? create() : nullptr;
  NetworkVolume* volume = driver != nullptr && driver->GetVolumeCount() > 0 ? driver->GetVolume(0)
                                                                            : nullptr;
  if (volume == nullptr) {
    std::fprintf(stderr, "listing_peer: no driver from %s\n", argv[1]);
    return 1;
  }
  auto* refresh = static_cast<VolumeRefresh*>(volume->FindComponent(kVolumeRefreshId));
  FileSystemEntry* root = volume->GetRootFolder();
  // The folder on the path, looked for again until it shows (at most a minute).
  FileSystemEntry* folder = nullptr;
  for (int attempt = 0; attempt < 120 && folder == nullptr; ++attempt) {
    if (refresh != nullptr) refresh->Refresh();
    folder = Child(root, argv[2]);
    for (size_t start = 1; folder != nullptr && start < std::string(argv[3]).size();) {
      const std::string path = argv[3];
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      folder = Child(folder, path.substr(start, end - start));
      start = end + 1;
    }
    if (folder == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (folder == nullptr) {
    std::fprintf(stderr, "listing_peer: %s%s did not show\n", argv[2], argv[3]);
    return 1;
  }
  const int runs = std::max(1, std::atoi(argv[4]));
  std::vector<double> ours, peer;
  size_t listed = List(folder);  // a first listing, not counted: connections and caches warm
  for (int run = 1; run <= runs; ++run) {
    const Clock::time_point start = Clock::now();
    listed = List(folder);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double peerMs = RunPeer(argv + 6);
    if (listed == 0 || peerMs < 0) {
      std::fprintf(stderr, "listing_peer: run %d failed (listed %zu)\n", run, listed);
      return 1;
    }
    std::printf("run %d: module %.1f ms (%zu items), peer %.1f ms\n", run, ms, listed, peerMs);
    ours.push_back(ms);
    peer.push_back(peerMs);
  }
  std::printf("median of %d interleaved runs: module %.1f ms, raw SOAP %.1f ms, ours/peer %.2f\n",
              runs, Median(ours), Median(peer), Median(ours) / Median(peer));
  DestroyObject(driver);
  return 0;
}
