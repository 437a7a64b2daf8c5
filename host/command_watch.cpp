// watch: servers arriving and leaving, seen through the root folder's notification source
// and the volume's periodic Refresh, and the folders whose content a server says changed.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/arguments.h"
#include "host/command.h"
#include "host/interrupt.h"
#include "host/names.h"
#include "host/output.h"
#include "host/server_line.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

constexpr int kRefreshIntervalMs = 250;
// Folders named on the command line, at most.
constexpr size_t kMaxWatchedPaths = 64;

// Notes that an entry's children changed. Called on the thread that calls Refresh (this
// program's only thread that touches the volume), from inside Refresh: it only sets a flag,
// the printing happens after Refresh returns.
class ChangeObserver final : public NotificationObserver {
 public:
  LUMENHALL_HOST_DESTRUCTOR(ChangeObserver)
  void OnNotify(Notification* notification, FileSystemEntry*) override {
    int32_t type = notification->GetType();
    if (type == kChildrenChanged || type == kNotificationType5) changed_ = true;
    if (type == kSourceDestroyed) sourceGone_ = true;
  }
  // Whether a change arrived since the last call.
  bool TakeChanged() {
    bool changed = changed_;
    changed_ = false;
    return changed;
  }
  bool SourceGone() const { return sourceGone_; }

 private:
  bool changed_ = false;
  bool sourceGone_ = false;
};

const int32_t kChangeTypes[] = {kChildrenChanged, kNotificationType5, 0};

NotificationSourceInterface* SourceOf(FileSystemEntry* entry) {
  return static_cast<NotificationSourceInterface*>(entry->FindComponent(kNotificationSourceId));
}

// A folder whose content changes are printed, under the path the program names it by.
struct WatchedFolder {
  std::string path;
  FileSystemEntry* entry = nullptr;
  NotificationSourceInterface* source = nullptr;
  std::unique_ptr<ChangeObserver> observer;
};

// The folders watched for content changes: those named on the command line, or, with none,
// each server's top folder, followed as servers come and go.
class ContentWatch {
 public:
  ~ContentWatch() {
    for (WatchedFolder& folder : folders_) {
      if (!folder.observer->SourceGone()) folder.source->Detach(folder.observer.get());
    }
  }

  // False when the folder sends no notifications.
  bool Watch(const std::string& path, FileSystemEntry* entry) {
    WatchedFolder folder;
    folder.path = path;
    folder.entry = entry;
    folder.source = SourceOf(entry);
    folder.observer = std::make_unique<ChangeObserver>();
    if (folder.source == nullptr ||
        folder.source->Attach(folder.observer.get(), kChangeTypes) == 0) {
      return false;
    }
    folders_.push_back(std::move(folder));
    return true;
  }

  bool Watches(FileSystemEntry* entry) const {
    for (const WatchedFolder& folder : folders_) {
      if (folder.entry == entry && !folder.observer->SourceGone()) return true;
    }
    return false;
  }

  // After Refresh: prints "changed: PATH" for each folder told of a change, and forgets the
  // folders that are gone (their server left).
  void PrintChanges() {
    for (auto folder = folders_.begin(); folder != folders_.end();) {
      if (folder->observer->TakeChanged()) std::printf("changed: %s\n", folder->path.c_str());
      if (folder->observer->SourceGone()) {
        folder = folders_.erase(folder);
      } else {
        ++folder;
      }
    }
    std::fflush(stdout);
  }

 private:
  std::vector<WatchedFolder> folders_;
};

// The server folders under the root, each under its UDN (its written name where the module
// gave none), so that servers of one name are told apart.
struct Servers {
  std::map<std::string, ServerIdentity> identities;
  std::vector<Child> children;
};

Servers ServerFolders(const Volume& volume) {
  Servers servers;
  servers.children = volume.List(volume.Root()).children;
  for (const Child& child : servers.children) {
    ServerIdentity server = IdentifyServer(volume, child);
    servers.identities[server.udn.empty() ? "name " + server.name : "udn " + server.udn] = server;
  }
  return servers;
}

// "left: ..." for each server of before that after lacks, then "arrived: ..." for each of
// after that before lacks, each by name.
void PrintDifference(const std::map<std::string, ServerIdentity>& before,
                     const std::map<std::string, ServerIdentity>& after) {
  auto print = [](const char* what, const std::map<std::string, ServerIdentity>& from,
                  const std::map<std::string, ServerIdentity>& lacking) {
    std::vector<std::string> lines;
    for (const auto& [key, server] : from) {
      if (lacking.count(key) == 0) lines.push_back(ServerLine(server));
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) std::printf("%s: %s\n", what, line.c_str());
  };
  print("left", before, after);
  print("arrived", after, before);
  std::fflush(stdout);
}

int RunWatch(Volume& volume, const Options& options) {
  CatchInterrupts();
  FileSystemEntry* root = volume.Root();
  NotificationSourceInterface* source = SourceOf(root);
  if (source == nullptr) return Failure("/", "the root folder sends no notifications");
  ChangeObserver observer;
  if (source->Attach(&observer, kChangeTypes) == 0) {
    return Failure("/", "cannot watch the root folder");
  }
  struct Detached {
    NotificationSourceInterface* source;
    ChangeObserver* observer;
    ~Detached() {
      if (!observer->SourceGone()) source->Detach(observer);
    }
  } detached{source, &observer};
  std::fprintf(stderr, "lumenhall: watching the servers of the network; Ctrl-C ends\n");
  // The servers found at the start arrive together, once the search is over; the observer
  // keeps the changes the wait's refreshes made for the first look below.
  const int waitMs = static_cast<int>(options.waitSeconds * 1000);
  volume.AwaitDiscovery("", true, waitMs);
  ContentWatch content;
  const bool namedFolders = !options.operands.empty();
  for (const std::string& path : options.operands) {
    // A folder of a server that has not answered yet is waited for within --wait, as every
    // command waits for the server its path names.
    const std::string server = ServerOfPath(path);
    if (!server.empty()) volume.AwaitDiscovery(server, false, waitMs);
    Resolved resolved = volume.Resolve(path);
    if (resolved.entry == nullptr) return Failure(resolved.failedPath, resolved.error);
    if (!resolved.folder) return Failure(resolved.path, "not a folder");
    if (!content.Watch(resolved.path, resolved.entry)) {
      return Failure(resolved.path, "the folder sends no notifications");
    }
  }
  std::map<std::string, ServerIdentity> known;
  bool first = true;
  while (!Interrupted() && !observer.SourceGone()) {
    volume.Refresh();
    volume.Trace().ShowNewLines();
    if (observer.TakeChanged() || first) {
      first = false;
      Servers now = ServerFolders(volume);
      PrintDifference(known, now.identities);
      known = now.identities;
      if (!namedFolders) {
        for (const Child& child : now.children) {
          if (!content.Watches(child.entry)) content.Watch("/" + child.name, child.entry);
        }
      }
    }
    content.PrintChanges();
    SleepUnlessInterrupted(kRefreshIntervalMs);
  }
  return kExitSuccess;
}

}  // namespace

extern const Command kWatchCommand = {
    "watch",
    R"usage(  watch [PATH...]         prints "arrived: SERVER" and "left: SERVER" as
                          servers come and go (those found at the start arrive
                          first), SERVER as servers writes it: name (NAME~N for
                          servers of one name), UDN and description address,
                          separated by tabs; and "changed: PATH" when a server
                          tells that the content of a watched folder changed:
                          each PATH given, or without one, each server's own
                          folder. Until interrupted (Ctrl-C).
)usage",
    0,
    kMaxWatchedPaths,
    {},
    RunWatch,
    Discovery::kOwn,
};

}  // namespace host
}  // namespace lumenhall
