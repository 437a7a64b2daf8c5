#include "directory/network_root.h"

#include "directory/content_records.h"
#include "directory/root_folder_handle.h"
#include "entries/media_folder_entry.h"
#include "directory/network_root_lock.h"
#include "platform/socket_layer.h"
#include "text/conversions.h"

namespace lumenhall {

namespace {

constexpr char kNetworkLabel[] = "Lumenhall Network";
constexpr int32_t kAllNotificationTypes[] = {1, 2, 3, 4, 5, 0};

// A folder asks for at most this many pages of one container: enough for a
// million objects in answers capped near 4,000, and an end for servers that
// keep answering with something new.
constexpr int kMaxBrowsePages = 256;

// The published root and its handle; guarded by NetworkRootLock.
NetworkRoot* currentRoot = nullptr;
RootFolderHandle* currentHandle = nullptr;

}  // namespace

NetworkRoot::NetworkRoot(ControlPointStack& stack, uint32_t browseAnswerWaitMs)
    : NamedFolderEntry(WideFromNarrow(kCodePageUtf8, kNetworkLabel).Text(), kAllNotificationTypes),
      stack_(stack),
      label_(WideFromNarrow(kCodePageUtf8, kNetworkLabel)),
      devices_(stack),
      browse_(stack, devices_, browseAnswerWaitMs) {
  if (thread_.Start([this] { RunControlPoint(); })) readyEvent_.Wait(kInfinite);
}

NetworkRoot::~NetworkRoot() {
  stack_.StopEventLoop(eventLoop_);
  thread_.Join();
  pendingEvents_.clear();
  if (currentRoot == this) {
    currentRoot = nullptr;
    currentHandle = nullptr;
  }
  servers_.clear();
  // The named folder base destroys the server folders, our children.
}

void NetworkRoot::RunControlPoint() {
  SocketLayer sockets;  // for the whole run of the thread
  if (!sockets.Started()) {
    readyEvent_.Set();  // no sockets: the root works without servers
    return;
  }
  eventLoop_ = stack_.CreateEventLoop();
  if (eventLoop_ == nullptr) {
    readyEvent_.Set();  // no sockets: the root works without servers
    return;
  }
  timerService_ = stack_.CreateTimerService(eventLoop_);
  controlPoint_ = stack_.CreateMediaServerControlPoint(
      eventLoop_,
      [this](ContentDirectoryService* service, uintptr_t user, int32_t error,
             BrowseResult* result) { browse_.OnBrowseResult(service, user, error, result); },
      [this](MediaServerDevice* device, int32_t arrived) { OnDevice(device, arrived); });
  readyEvent_.Set();
  stack_.RunEventLoop(eventLoop_);  // until the destructor stops it; frees the loop
  eventLoop_ = nullptr;
  timerService_ = nullptr;
  controlPoint_ = nullptr;
}

void NetworkRoot::OnDevice(MediaServerDevice* device, int32_t arrived) {
  ServerEvent event{ServerRecord(device->UDN, device->friendlyName), arrived != 0};
  {
    ScopedSection locked(queueLock_);
    pendingEvents_.push_back(event);
  }
  if (arrived != 0) {
    devices_.Add(device->UDN, device);
  } else {
    devices_.Remove(device->UDN);  // the stack keeps the device valid during this call
    browse_.ForgetDevice(device);
  }
}

void NetworkRoot::ApplyServerEvents() {
  for (;;) {
    ServerEvent event;
    {
      ScopedSection locked(queueLock_);
      if (pendingEvents_.empty()) return;
      event = pendingEvents_.front();
      pendingEvents_.pop_front();
    }
    if (event.arrived) {
      AddServerFolder(event.record);
    } else {
      RemoveServerFolder(event.record);
    }
  }
}

void NetworkRoot::AddServerFolder(const MediaObjectRecord& record) {
  auto* folder = new MediaFolderEntry(this, record);
  AddChild(folder, 1);
  servers_.push_back(ServerBinding{WideString(record.GetServerUdn()->Text()), folder});
}

void NetworkRoot::RemoveServerFolder(const MediaObjectRecord& record) {
  const char16_t* udn = record.GetServerUdn()->Text();
  for (auto binding = servers_.begin(); binding != servers_.end();) {
    if (CompareWide(binding->udn.Text(), udn) != 0) {
      ++binding;
      continue;
    }
    RemoveChild(binding->folder);  // announces the change
    DestroyObject(static_cast<FileSystemEntry*>(binding->folder));
    binding = servers_.erase(binding);
  }
}

int32_t NetworkRoot::BrowseChildren(const char16_t* serverUdn, std::vector<MediaObjectRecord>& out,
                                    WideString objectId) {
  browse_.SelectServer(serverUdn);
  NarrowString id = NarrowFromWide(kCodePageUtf8, objectId.Text(), objectId.Length());
  // Servers cap their answers and say so with TotalMatches above what they sent;
  // the rest is asked for from where the answers so far end.
  ContentPages pages(serverUdn);
  for (int page = 0; page < kMaxBrowsePages; ++page) {
    if (browse_.Browse(std::string(id.Text(), id.Length()), pages.Received()) != 0) break;
    BrowseResult* result = browse_.TakeResult();
    if (result == nullptr) break;
    bool more = pages.Add(*result, out);
    stack_.FreeBrowseResult(result);
    if (!more) break;
  }
  return 0;
}

NetworkRoot* AcquireNetworkRoot(ControlPointStack& stack) {
  ScopedSection locked(NetworkRootLock);
  if (currentRoot != nullptr && currentHandle != nullptr) {
    currentHandle->AddReference();
  } else if (currentRoot != nullptr) {
    // The root outlived its last volume through a host's clone of the handle:
    // it is taken up again rather than started a second time.
    currentRoot->AddReference();
    currentHandle = new RootFolderHandle(currentRoot);
  } else {
    currentRoot = new NetworkRoot(stack);
    currentHandle = new RootFolderHandle(currentRoot);  // takes the root's first reference
  }
  return currentRoot;
}

void ReleaseNetworkRoot() {
  ScopedSection locked(NetworkRootLock);
  RootFolderHandle* handle = currentHandle;
  if (handle == nullptr) return;
  // The last volume's release destroys the handle; never leave it published.
  if (handle->ReferenceCount() <= 1) currentHandle = nullptr;
  handle->ReleaseReference();
}

FileSystemEntry* CurrentRootFolderHandle() {
  ScopedSection locked(NetworkRootLock);
  return currentHandle;
}

}  // namespace lumenhall
