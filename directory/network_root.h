// The process-wide root folder "Lumenhall Network": the media servers of the
// network as one folder each. Its pieces: the folder itself (this class), the
// network it listens to (platform/media_server_network/media_server_network.h: the control
// point thread and the synchronous Browse), the queue of server arrivals and
// departures (server_events.h), the paged browse of the server folders
// (container_browser.h) and the one root of the process
// (process_network_root.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "directory/container_browser.h"
#include "directory/content_changes.h"
#include "directory/content_records.h"
#include "directory/process_network_root.h"
#include "directory/server_events.h"
#include "entries/named_folder_entry.h"
#include "platform/media_server_network/media_server_network.h"
#include "text/wide_string.h"

namespace lumenhall {

class MediaFolderEntry;

// One server folder, a child of the root, and the UDN it stands for. Servers
// with equal friendly names get folders with equal names; only the bindings
// tell them apart.
struct ServerBinding {
  WideString udn;
  MediaFolderEntry* folder = nullptr;
};

// Content changes: the network tells which containers of a server changed (or that anything
// may have); the next ApplyServerEvents raises ChildrenChanged on each folder of the tree
// under the root that stands for such a container and has observers (every observed folder of
// the server for "anything"), deeper folders first. An observer may enumerate the folder it
// is told about from inside OnNotify, but no other folder of the volume. Folders the host
// cloned are not in the tree and are not told. ApplyServerEvents also tells the network,
// at most every kWatchScanMs, which servers have an observed folder.
//
// Threads:
// - Host threads: construction and destruction (under NetworkRootLock),
//   ApplyServerEvents (one thread at a time), browses of its folders (under
//   BrowseLock). servers_ and the children are changed only by
//   ApplyServerEvents.
// - The network's thread calls OnServer, which takes only the event queue's
//   lock, and never BrowseLock or NetworkRootLock.
// Lock order: NetworkRootLock, then BrowseLock, then the network's own locks.
//
// Adds no virtual operation to the named folder's: the browse source its
// folders use is a member object, not a base.
class NetworkRoot : public NamedFolderEntry {
 public:
  // Starts the network and returns once it is ready (or could not start: the
  // root then works without servers). The network is not owned and must
  // outlive the root.
  explicit NetworkRoot(MediaServerNetwork& network,
                       uint32_t browseAnswerWaitMs = kBrowseAnswerWaitMs,
                       FolderLimits limits = FolderLimits());
  // Stops the network (joining its thread), detaches the browse source (so
  // that folders the host still holds fail instead of calling in here), then
  // destroys the server folders.
  ~NetworkRoot();
  LUMENHALL_HOST_DESTRUCTOR(NetworkRoot)

  // "Lumenhall Network"; valid while the root lives.
  const char16_t* Label() const { return label_.Text(); }

  // Applies the queued arrivals and departures in order: adds and removes server
  // folders, each change announced to the root's observers; then the content changes
  // queued since the last call (see above). Host thread.
  void ApplyServerEvents();

  // How often ApplyServerEvents looks for the servers that have an observed folder; tests may
  // make it look every time (0).
  static constexpr uint32_t kWatchScanMs = 2000;
  void SetWatchScanInterval(uint32_t ms) {
    watchScanMs_ = ms;
    nextWatchScan_ = std::chrono::steady_clock::time_point();
  }

  // The browse source of the server folders.
  const std::shared_ptr<ContainerBrowser>& BrowseSource() const { return browser_; }

  // Whether the network's thread is running (for tests and diagnostics).
  bool ControlPointRunning() { return network_.Running(); }

 private:
  void OnServer(const MediaServerInfo& server, bool arrived);
  void AddServerFolder(const MediaObjectRecord& record);
  void RemoveServerFolder(const MediaObjectRecord& record);
  void ApplyContentChanges();
  void UpdateWatchedServers();

  MediaServerNetwork& network_;
  WideString label_;
  std::vector<ServerBinding> servers_;  // host thread of ApplyServerEvents
  ServerEventQueue pendingEvents_;
  ContentChangeQueue pendingContent_;
  std::shared_ptr<ContainerBrowser> browser_;
  // The servers last told to the network as watched, and when to look again (host thread of
  // ApplyServerEvents).
  std::set<std::string> watchedServers_;
  std::chrono::steady_clock::time_point nextWatchScan_;
  uint32_t watchScanMs_ = kWatchScanMs;
};

}  // namespace lumenhall
