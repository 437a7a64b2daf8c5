#include "host/volume.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <tuple>

#include "host/child_file_names.h"
#include "host/interrupt.h"
#include "host/names.h"
#include "host/properties.h"
#include "host/utf8.h"

namespace lumenhall {
namespace host {

namespace {

// Children read from one folder at most: a bound against a module or server
// whose enumeration never ends.
constexpr size_t kMaxChildren = 1000000;

// What orders entries of equal name, so that their suffixes stay the same from one run to the
// next (the enumeration order follows addresses): read only for names that occur more than
// once. Server folders: the server's UDN first (their properties are alike); last, the
// entry's place in its server's order.
using OrderKey = std::tuple<std::string, std::string, std::string, std::string, std::string,
                            std::string, int32_t>;

// Calls visit with each child of the folder, at most kMaxChildren of them, and leaves the
// folder idle.
void ForEachChild(FileSystemEntry* folder, const std::function<void(FileSystemEntry*)>& visit) {
  FileSystemEntry* cursor = nullptr;
  if (folder->GetFirstChild(&cursor) != kEntrySuccess) return;
  for (size_t visited = 0; cursor != nullptr; ++visited) {
    if (visited >= kMaxChildren) {
      folder->EndEnumeration(&cursor);
      break;
    }
    visit(cursor);
    if (folder->GetNextChild(&cursor) != kEntrySuccess) break;
  }
}

std::string WrittenName(FileSystemEntry* entry) {
  return EscapeName(Utf8FromUtf16(entry->GetName()));
}

// serverUdn: for the root, the UDN of a server folder, asked only for names that occur more
// than once; null for any other folder.
std::vector<Child> ListChildren(FileSystemEntry* folder,
                                const std::function<std::string(FileSystemEntry*)>& serverUdn) {
  // Each child is held once, as it will be returned; its name is the written one until the
  // suffixes are given out.
  std::vector<Child> children;
  ForEachChild(folder, [&children](FileSystemEntry* cursor) {
    Child child;
    child.entry = cursor;
    child.folder = cursor->IsFolder() != 0;
    child.baseName = WrittenName(cursor);
    children.push_back(std::move(child));
  });
  // By name, enumeration order kept; then each run of equal names by its properties.
  auto byBaseName = [](const Child& a, const Child& b) { return a.baseName < b.baseName; };
  std::stable_sort(children.begin(), children.end(), byBaseName);
  for (auto run = children.begin(); run != children.end();) {
    auto end = std::find_if(run, children.end(),
                            [&](const Child& child) { return child.baseName != run->baseName; });
    if (end - run > 1) {
      std::vector<std::pair<OrderKey, Child>> ranked;
      ranked.reserve(static_cast<size_t>(end - run));
      for (auto item = run; item != end; ++item) {
        FileSystemEntry* entry = item->entry;
        ranked.emplace_back(
            OrderKey(serverUdn ? serverUdn(entry) : std::string(),
                     FirstSetProperty(entry, kPropertyResourceUrl),
                     FirstSetProperty(entry, kPropertyClass),
                     FirstSetProperty(entry, kPropertyMimeType),
                     FirstSetProperty(entry, kPropertySize),
                     FirstSetProperty(entry, kPropertyCreator), ServerPosition(entry)),
            std::move(*item));
      }
      std::stable_sort(ranked.begin(), ranked.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (size_t i = 0; i < ranked.size(); ++i) run[i] = std::move(ranked[i].second);
    }
    run = end;
  }
  std::vector<std::string> names;
  names.reserve(children.size());
  for (const Child& child : children) names.push_back(child.baseName);
  names = DistinctNames(std::move(names));
  for (size_t i = 0; i < children.size(); ++i) children[i].name = std::move(names[i]);
  // A suffix can move a name past others ("a~2" after "a b"); in order already otherwise.
  auto byName = [](const Child& a, const Child& b) { return a.name < b.name; };
  if (!std::is_sorted(children.begin(), children.end(), byName)) {
    std::sort(children.begin(), children.end(), byName);
  }
  return children;
}

}  // namespace

void SortInServerOrder(std::vector<Child>* children) {
  std::vector<std::pair<int32_t, Child>> placed;
  placed.reserve(children->size());
  for (Child& child : *children) placed.emplace_back(ServerPosition(child.entry), std::move(child));
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
    // No place (-1) after every place; places in ascending order.
    return a.first >= 0 && (b.first < 0 || a.first < b.first);
  });
  for (size_t i = 0; i < placed.size(); ++i) (*children)[i] = std::move(placed[i].second);
}

std::unique_ptr<Volume> Volume::Open(const Module& module, const TraceFile& trace,
                                     std::string* error) {
  std::unique_ptr<Volume> volume(new Volume(trace));
  volume->driver_ = module.CreateDriver();
  if (volume->driver_ == nullptr) {
    *error = "the module made no driver";
    return nullptr;
  }
  NetworkVolume* networkVolume =
      volume->driver_->GetVolumeCount() > 0 ? volume->driver_->GetVolume(0) : nullptr;
  if (networkVolume == nullptr) {
    *error = "the driver has no volume";
    return nullptr;
  }
  volume->opened_ = std::chrono::steady_clock::now();  // the module searches from its driver on
  volume->root_ = networkVolume->GetRootFolder();
  volume->refresh_ = static_cast<VolumeRefresh*>(networkVolume->FindComponent(kVolumeRefreshId));
  if (volume->root_ == nullptr || volume->refresh_ == nullptr) {
    *error = "the volume has no root folder or no refresh component";
    return nullptr;
  }
  return volume;
}

void Volume::AwaitDiscovery(const std::string& server, bool emptyIsAnswer, int upperBoundMs) {
  using Clock = std::chrono::steady_clock;
  auto since = [](Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  std::vector<std::string> known;
  Clock::time_point lastChange = opened_;
  while (!Interrupted()) {
    Refresh();
    std::vector<std::string> names = RootNames();
    if (names != known) {
      known = std::move(names);
      lastChange = Clock::now();
    }
    if (!server.empty()) {
      if (std::binary_search(known.begin(), known.end(), server)) return;
    } else if (since(opened_) >= kSearchWindowMs && since(lastChange) >= kQuietMs &&
               (emptyIsAnswer || !known.empty())) {
      return;
    }
    int64_t left = upperBoundMs - since(opened_);
    if (left <= 0) return;
    SleepUnlessInterrupted(static_cast<int>(std::min<int64_t>(left, kDiscoveryPollMs)));
  }
}

std::vector<std::string> Volume::RootNames() const {
  std::vector<std::string> names;
  ForEachChild(root_, [&names](FileSystemEntry* child) { names.push_back(WrittenName(child)); });
  names = DistinctNames(std::move(names));  // the same set of names in any order
  std::sort(names.begin(), names.end());
  return names;
}

Volume::~Volume() {
  slowNotice_.reset();
}

void Volume::WatchSlowListings(int64_t waitMs) {
  listingWaitMs_ = waitMs;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g s", static_cast<double>(waitMs) / 1000);
  listingWait_ = seconds;
  slowNotice_ = std::make_unique<SlowNotice>(kSlowListingMs);
}

Listing Volume::List(FileSystemEntry* folder, const std::string& path) const {
  using Clock = std::chrono::steady_clock;
  // The root's listing asks no server.
  SlowNotice* notice = folder == root_ ? nullptr : slowNotice_.get();
  SlowNotice::Watch watch(notice, "lumenhall: " + EscapeControls(path.empty() ? "a folder" : path) +
                                      ": the server is still answering; waiting up to " +
                                      listingWait_ + "; --timeout raises it");
  Clock::time_point began = Clock::now();
  Listing listing;
  std::function<std::string(FileSystemEntry*)> serverUdn;
  if (folder == root_) serverUdn = [this](FileSystemEntry* server) { return ServerUdn(server); };
  listing.children = ListChildren(folder, serverUdn);
  // How the listing that the enumeration ran ended, as the folder tells it.
  std::string failed = EntryDetailText(folder, kDetailListingFailure);
  std::string cut = EntryDetailText(folder, kDetailListingCut);
  std::string damage = EntryDetailText(folder, kDetailListingDamage);
  if (!damage.empty()) {
    listing.warning = "the server's answers were damaged: " + EscapeControls(damage) +
                      " (--verbose names them)";
  }
  if (!failed.empty()) {
    listing.failure = "the server failed: " + EscapeControls(failed);
  } else if (!cut.empty()) {
    listing.failure = EscapeControls(cut);
    listing.partial = true;
  }
  // A listing that failed or was cut once the module's whole wait was over: the limit, not
  // the server, ended it.
  int64_t took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
  if (!listing.failure.empty() && notice != nullptr && took >= listingWaitMs_) {
    listing.failure += "; --timeout SECONDS waits longer than " + listingWait_;
  }
  return listing;
}

std::string Volume::ServerUdn(FileSystemEntry* server) const {
  return EntryDetailText(server, kDetailServerUdn);
}

std::string Volume::ServerAddress(FileSystemEntry* server) const {
  return EntryDetailText(server, kDetailDescriptionUrl);
}

Resolved Volume::Resolve(const std::string& path, bool withFileName) const {
  std::vector<std::string> components = SplitPath(path);
  for (std::string& component : components) component = NormalizeComponent(component);
  Resolved resolved;
  resolved.entry = root_;
  resolved.folder = true;
  resolved.name = "/";
  for (size_t i = 0; i < components.size(); ++i) {
    if (!resolved.folder) {
      resolved.failedPath = JoinPath(components, i);
      resolved.error = "not a folder";
      resolved.entry = nullptr;
      return resolved;
    }
    Listing listing = List(resolved.entry, JoinPath(components, i));
    const std::vector<Child>& children = listing.children;
    auto found = std::find_if(children.begin(), children.end(),
                              [&](const Child& child) { return child.name == components[i]; });
    bool last = i + 1 == components.size();
    std::vector<std::string> fileNames;
    if (found == children.end() || (last && withFileName)) fileNames = ChildFileNames(children);
    if (found == children.end()) {
      // The name of the file that get saved or the mount shows, as it reads back typed.
      for (size_t k = 0; k < fileNames.size() && found == children.end(); ++k) {
        if (!fileNames[k].empty() && NormalizeComponent(fileNames[k]) == components[i]) {
          found = children.begin() + static_cast<std::ptrdiff_t>(k);
        }
      }
    }
    if (found == children.end()) {
      // Not found in a folder whose listing failed or was cut short: that is the reason.
      bool failed = !listing.failure.empty();
      resolved.failedPath = JoinPath(components, failed ? i : i + 1);
      resolved.error = failed ? listing.failure : "no such entry";
      resolved.entry = nullptr;
      return resolved;
    }
    resolved.entry = found->entry;
    resolved.folder = found->folder;
    resolved.name = found->name;
    if (!fileNames.empty())
      resolved.fileName = fileNames[static_cast<size_t>(found - children.begin())];
  }
  resolved.path = JoinPath(components, components.size());
  return resolved;
}

}  // namespace host
}  // namespace lumenhall
