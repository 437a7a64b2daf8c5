// watch: servers arriving and leaving, seen through the root folder's
// notification source and the volume's periodic Refresh.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/arguments.h"
#include "host/command.h"
#include "host/interrupt.h"
#include "host/output.h"
#include "host/server_line.h"
#include "host/volume.h"

namespace lumenhall {
namespace host {

namespace {

constexpr int kRefreshIntervalMs = 250;

// Notes that the root's children changed. Called on the thread that calls
// Refresh (this program's only thread that touches the volume), from inside
// Refresh: it only sets a flag, the listing happens after Refresh returns.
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

// The servers under the root, each under its UDN (its written name where the module gave
// none), so that servers of one name are told apart.
std::map<std::string, ServerIdentity> Servers(const Volume& volume) {
  std::map<std::string, ServerIdentity> servers;
  for (const Child& child : volume.List(volume.Root()).children) {
    ServerIdentity server = IdentifyServer(volume, child);
    servers[server.udn.empty() ? "name " + server.name : "udn " + server.udn] = server;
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
  auto* source =
      static_cast<NotificationSourceInterface*>(root->FindComponent(kNotificationSourceId));
  if (source == nullptr) return Failure("/", "the root folder sends no notifications");
  ChangeObserver observer;
  const int32_t filter[] = {kChildrenChanged, kNotificationType5, 0};
  if (source->Attach(&observer, filter) == 0) {
    return Failure("/", "cannot watch the root folder");
  }
  std::fprintf(stderr, "lumenhall: watching the servers of the network; Ctrl-C ends\n");
  // The servers found at the start arrive together, once the search is over; the observer
  // keeps the changes the wait's refreshes made for the first look below.
  volume.AwaitDiscovery("", true, static_cast<int>(options.waitSeconds * 1000));
  std::map<std::string, ServerIdentity> known;
  while (!Interrupted() && !observer.SourceGone()) {
    volume.Refresh();
    volume.Trace().ShowNewLines();
    if (observer.TakeChanged()) {
      std::map<std::string, ServerIdentity> now = Servers(volume);
      PrintDifference(known, now);
      known = now;
    }
    SleepUnlessInterrupted(kRefreshIntervalMs);
  }
  if (!observer.SourceGone()) source->Detach(&observer);
  return kExitSuccess;
}

}  // namespace

extern const Command kWatchCommand = {
    "watch",
    R"usage(  watch                   prints "arrived: SERVER" and "left: SERVER" as
                          servers come and go (those found at the start arrive
                          first), until interrupted (Ctrl-C); SERVER as servers
                          writes it: name (NAME~N for servers of one name), UDN
                          and description address, separated by tabs.
)usage",
    0,
    0,
    {},
    RunWatch,
    Discovery::kOwn,
};

}  // namespace host
}  // namespace lumenhall
