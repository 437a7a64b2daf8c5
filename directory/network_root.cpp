/*
 * Keeps one child folder for each bound media server and tells observed folders when their content
 * changes. The network's callbacks only fill two queues; ApplyServerEvents drains them on a host
 * thread, first the arrivals and departures, then the content changes, and last it reports which
 * servers are being watched. The bindings in servers_ link a UDN to its folder and must change
 * together with the children, since they hold plain pointers to them.
 */
#include "directory/network_root.h"

#include <memory>
#include <utility>

#include "entries/browse_lock.h"
#include "entries/media_folder_entry.h"
#include "framework/typed_notification.h"
#include "platform/trace.h"
#include "text/conversions.h"

namespace lumenhall {

namespace {

constexpr char kNetworkLabel[] = "Lumenhall Network";

}  // namespace

// The base is built before label_, so its name is converted from the constant a second time
// instead of being read from the member.
NetworkRoot::NetworkRoot(MediaServerNetwork& network, uint32_t browseAnswerWaitMs,
                         FolderLimits limits)
    : NamedFolderEntry(WideFromNarrow(kCodePageUtf8, kNetworkLabel).Text(), kAllNotificationTypes),
      network_(network),
      label_(WideFromNarrow(kCodePageUtf8, kNetworkLabel)),
      browser_(std::make_shared<ContainerBrowser>(network, browseAnswerWaitMs, limits)) {
  // Set before Start, so that the follower is in place when the network's thread begins to run.
  network_.FollowContent([this](const ContentNotice& notice) { pendingContent_.Push(notice); });
  network_.Start([this](const MediaServerInfo& server, bool arrived) { OnServer(server, arrived); },
                 browseAnswerWaitMs);
}

NetworkRoot::~NetworkRoot() {
  network_.Stop();  // a browse still waiting is answered now
  {
    // Waits for a browse under way on another thread (a host's clone of a
    // server folder), which ends at once now that the network is stopped.
    ScopedSection browsing(BrowseLock);
    browser_->Detach();
  }
  // Emptied only after Stop, when the callbacks that capture this can no longer push.
  pendingEvents_.Clear();
  pendingContent_.Clear();
  UnpublishNetworkRoot(this);
  servers_.clear();
  // The named folder base destroys the server folders, our children.
}

void NetworkRoot::OnServer(const MediaServerInfo& server, bool arrived) {
  if (!arrived) {
    Trace("server", "dropped %s: left the network (%s)", server.udn.c_str(),
          server.location.c_str());
  } else if (!server.contentDirectory) {
    Trace("server", "refused %s: no ContentDirectory service, nothing to browse (%s)",
          server.udn.c_str(), server.location.c_str());
  }
  MediaObjectRecord record = ServerRecord(server.udn, server.friendlyName);
  // Only an arrival needs details, because a departure is matched by UDN alone.
  if (arrived) {
    // What tells servers of one name apart, and where each was found, for the folder's details.
    auto details = std::make_shared<RecordDetails>();
    details->serverUdn = server.udn;
    details->descriptionUrl = server.location;
    record.SetDetails(std::move(details));
  }
  pendingEvents_.Push(ServerEvent{std::move(record), arrived});
}

void NetworkRoot::ApplyServerEvents() {
  ServerEvent event;
  while (pendingEvents_.Pop(event)) {
    if (event.arrived) {
      AddServerFolder(event.record);
    } else {
      RemoveServerFolder(event.record);
    }
  }
  // Runs after the server events, so a change for a server that arrived in the same call already
  // finds its binding.
  ApplyContentChanges();
  UpdateWatchedServers();
}

void NetworkRoot::ApplyContentChanges() {
  std::map<std::u16string, PendingContent> changes = pendingContent_.Take();
  if (changes.empty()) return;
  // The folders of all servers are gathered before the first Broadcast, because an observer may
  // enumerate its folder from inside the notification.
  std::vector<MediaFolderEntry*> folders;
  for (const ServerBinding& binding : servers_) {
    auto change = changes.find(std::u16string(binding.udn.Text(), binding.udn.Length()));
    if (change == changes.end()) continue;
    std::vector<MediaFolderEntry*> told = FoldersToTell(binding.folder, change->second);
    NarrowString udn = NarrowFromWide(kCodePageUtf8, binding.udn.Text());
    Trace("folder", "content of %s changed: %zu observed folders told", udn.Text(), told.size());
    folders.insert(folders.end(), told.begin(), told.end());
  }
  TypedNotification changed(kChildrenChanged);
  for (MediaFolderEntry* folder : folders) folder->Broadcast(&changed);
}

void NetworkRoot::UpdateWatchedServers() {
  auto now = std::chrono::steady_clock::now();
  // With 2000 ms, a scan at 0 s makes calls at 0.5 s and 1.9 s return here, and a call at 2.0 s
  // scans again.
  if (now < nextWatchScan_) return;
  nextWatchScan_ = now + std::chrono::milliseconds(watchScanMs_);
  std::set<std::string> watched;
  for (const ServerBinding& binding : servers_) {
    if (HasObservedFolder(binding.folder)) {
      watched.insert(NarrowFromWide(kCodePageUtf8, binding.udn.Text()).Text());
    }
  }
  // An unchanged set is not sent again; when the last observed folder goes, the empty set differs
  // and is sent.
  if (watched == watchedServers_) return;
  watchedServers_ = watched;
  network_.WatchServers(watched);
}

void NetworkRoot::AddServerFolder(const MediaObjectRecord& record) {
  auto* folder = new MediaFolderEntry(browser_, record);
  AddChild(folder, 1);
  servers_.push_back(ServerBinding{WideString(record.GetServerUdn()->Text()), folder});
}

void NetworkRoot::RemoveServerFolder(const MediaObjectRecord& record) {
  const char16_t* udn = record.GetServerUdn()->Text();
  // Goes through all bindings, so two arrivals of one UDN and then one departure leave no folder.
  for (auto binding = servers_.begin(); binding != servers_.end();) {
    if (CompareWide(binding->udn.Text(), udn) != 0) {
      ++binding;
      continue;
    }
    RemoveChild(binding->folder);  // announces the change
    // Destroyed only once it is out of the children, and before erase discards the pointer.
    DestroyObject(static_cast<FileSystemEntry*>(binding->folder));
    binding = servers_.erase(binding);
  }
}

}  // namespace lumenhall
