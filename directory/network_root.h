// The process-wide root folder "Lumenhall Network": the media servers of the
// network as one folder each, the control point thread that finds them, and the
// synchronous Browse through which their folders populate.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "directory/browse_requests.h"
#include "directory/control_point_stack.h"
#include "directory/device_table.h"
#include "entries/folder_browse_source.h"
#include "entries/media_object_record.h"
#include "entries/named_folder_entry.h"
#include "platform/auto_reset_event.h"
#include "platform/critical_section.h"
#include "platform/joined_thread.h"
#include "text/wide_string.h"

namespace lumenhall {

class MediaFolderEntry;

// A server's arrival or departure, queued by the device sink until the next Refresh.
struct ServerEvent {
  MediaObjectRecord record;  // server UDN, title (friendlyName), object identifier "0"
  bool arrived = false;
};

// One server folder, a child of the root, and the UDN it stands for. Servers
// with equal friendly names get folders with equal names; only the bindings
// tell them apart.
struct ServerBinding {
  WideString udn;
  MediaFolderEntry* folder = nullptr;
};

// Threads:
// - Host threads: construction and destruction (under NetworkRootLock),
//   ApplyServerEvents (one thread at a time), BrowseChildren (under BrowseLock).
//   servers_ and the children are changed only by ApplyServerEvents.
// - The control point thread runs the stack's loop and both sinks. It shares
//   pendingEvents_ (guarded by queueLock_), devices_ (its own lock) and
//   browse_ (its target lock) with the host threads, takes one of these locks
//   at a time, and never takes BrowseLock or NetworkRootLock.
// Lock order: BrowseLock, then the device table's lock, then the target lock.
class NetworkRoot final : public NamedFolderEntry, public FolderBrowseSource {
 public:
  // Starts the control point thread and returns once the control point is ready
  // (or could not be started: the root then works without servers).
  explicit NetworkRoot(ControlPointStack& stack, uint32_t browseAnswerWaitMs = kBrowseAnswerWaitMs);
  // Stops the loop, joins the thread, then destroys the server folders.
  ~NetworkRoot();
  LUMENHALL_HOST_DESTRUCTOR(NetworkRoot)

  // "Lumenhall Network"; valid while the root lives.
  const char16_t* Label() const { return label_.Text(); }

  // Applies the queued arrivals and departures in order: adds and removes server
  // folders, each change announced to the root's observers. Host thread.
  void ApplyServerEvents();

  // Appends one record per direct child of the server's container, in the
  // server's order; nothing when the Browse fails. Caller holds BrowseLock.
  int32_t BrowseChildren(const char16_t* serverUdn, std::vector<MediaObjectRecord>& out,
                         WideString objectId) override;

  // The stack's device sink. Control point thread.
  void OnDevice(MediaServerDevice* device, int32_t arrived);

  // Whether the control point thread is running (for tests and diagnostics).
  bool ControlPointRunning() { return thread_.Running() && !thread_.WaitForEnd(0); }

 private:
  void RunControlPoint();
  void AddServerFolder(const MediaObjectRecord& record);
  void RemoveServerFolder(const MediaObjectRecord& record);

  ControlPointStack& stack_;
  WideString label_;
  std::vector<ServerBinding> servers_;       // host thread of ApplyServerEvents
  std::deque<ServerEvent> pendingEvents_;    // guarded by queueLock_
  CriticalSection queueLock_;
  // Set by the control point thread before readyEvent_; read by the destructor.
  EventLoop* eventLoop_ = nullptr;
  TimerService* timerService_ = nullptr;
  MediaServerControlPoint* controlPoint_ = nullptr;
  AutoResetEvent readyEvent_;
  DeviceTable devices_;
  BrowseRequests browse_;
  JoinedThread thread_;  // last: joined before the members it uses go
};

// The process-wide root, created by the first acquirer and destroyed with the
// last release; both under NetworkRootLock. The stack is used only when the
// root is created (the network's own unless a test gives another).
NetworkRoot* AcquireNetworkRoot(ControlPointStack& stack = NetworkControlPointStack());
void ReleaseNetworkRoot();

// The root folder that volumes hand the host; null while no root exists.
FileSystemEntry* CurrentRootFolderHandle();

}  // namespace lumenhall
