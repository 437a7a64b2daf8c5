#include "platform/media_server_network/upnp_media_server_network.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/socket_layer.h"

namespace lumenhall {

namespace {

// The object id of a server's top folder.
constexpr char kTopObjectId[] = "0";
// How long Stop waits for the answers to its UNSUBSCRIBEs before it ends the loop anyway.
constexpr uint32_t kUnsubscribeWaitMs = 2000;

}  // namespace

UpnpMediaServerNetwork::UpnpMediaServerNetwork(const ControlPointOptions& options,
                                               const ContentEventOptions& events)
    : baseOptions_(options), options_(options), eventOptions_(events) {}

UpnpMediaServerNetwork::~UpnpMediaServerNetwork() {
  Stop();
}

bool UpnpMediaServerNetwork::Start(ServerSink sink, uint32_t browseAnswerWaitMs) {
  if (thread_.joinable()) return Running();
  sink_ = std::move(sink);
  options_ = baseOptions_;
  // Servers named by URL, read when the control point starts, after those of the options.
  if (const char* servers = std::getenv(kServersVariable)) {
    for (std::string& url : SplitServerList(servers)) options_.serverUrls.push_back(std::move(url));
  }
  // The transfer underneath must not give up before the wait above it does.
  if (browseAnswerWaitMs > options_.browseTimeoutMs) options_.browseTimeoutMs = browseAnswerWaitMs;
  {
    std::lock_guard<std::mutex> lock(readyLock_);
    ready_ = false;
  }
  try {
    thread_ = std::thread([this] { RunControlPoint(); });
  } catch (const std::system_error&) {
    return false;  // no thread: no servers, every Browse finds none
  }
  std::unique_lock<std::mutex> lock(readyLock_);
  readyChanged_.wait(lock, [this] { return ready_; });
  return loop_ != nullptr;
}

void UpnpMediaServerNetwork::RunControlPoint() {
  SocketLayer sockets;  // for the whole run of the thread; without it, no servers
  EventLoop* loop = sockets.Started() ? CreateEventLoop() : nullptr;
  followsContent_ = false;
  if (loop != nullptr && contentSink_) {
    // Before the control point, so that its first arrival is followed.
    ContentSink sink = contentSink_;
    followsContent_ = FollowContentChanges(
        loop,
        [sink](const ContentChange& change) {
          sink(ContentNotice{change.udn, change.everything, change.containers});
        },
        eventOptions_);
  }
  if (loop != nullptr) {
    controlPoint_ = CreateMediaServerControlPoint(
        loop,
        [this](ContentDirectoryService* service, uintptr_t user, int32_t error,
               BrowseResult* result) { OnBrowseResult(service, user, error, result); },
        [this](MediaServerDevice* device, int32_t arrived) { OnDevice(device, arrived != 0); },
        options_);
  }
  loop_ = loop;
  {
    std::lock_guard<std::mutex> lock(readyLock_);
    ready_ = true;  // also without a loop, so that Start never waits for ever
  }
  readyChanged_.notify_all();
  // Until Stop asks it to end; completes the open requests, then frees the loop and the
  // control point.
  if (loop != nullptr) RunEventLoop(loop);
}

void UpnpMediaServerNetwork::Stop() {
  if (!thread_.joinable()) return;
  // The servers hear that we no longer listen while the loop can still tell them.
  if (followsContent_) EndContentSubscriptions(loop_, kUnsubscribeWaitMs);
  StopEventLoop(loop_);
  thread_.join();
  loop_ = nullptr;
  controlPoint_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(targetLock_);
    ClearTarget();
    ClearAhead();
    answer_.reset();
  }
  std::map<std::string, MediaServerDevice*> devices;
  {
    std::lock_guard<std::mutex> lock(tableLock_);
    devices.swap(devices_);
  }
  for (auto& entry : devices) ReleaseDevice(entry.second);
  sink_ = nullptr;
  contentSink_ = nullptr;
  followsContent_ = false;
}

bool UpnpMediaServerNetwork::Running() {
  return thread_.joinable() && loop_ != nullptr;
}

void UpnpMediaServerNetwork::InjectDatagram(const std::string& datagram,
                                            const std::string& senderAddress) {
  std::mutex doneLock;
  std::condition_variable doneChanged;
  bool done = false;
  bool posted = PostToEventLoop(loop_, [&] {
    InjectSsdpDatagram(controlPoint_, datagram, senderAddress);
    std::lock_guard<std::mutex> lock(doneLock);
    done = true;
    doneChanged.notify_all();
  });
  if (!posted) return;
  std::unique_lock<std::mutex> lock(doneLock);
  doneChanged.wait(lock, [&] { return done; });
}

void UpnpMediaServerNetwork::OnDevice(MediaServerDevice* device, bool arrived) {
  MediaServerInfo info{device->UDN, device->friendlyName, device->location,
                       FindService(device, kContentDirectoryServiceType) != nullptr};
  if (arrived) {
    // Into the table before the sink hears of it: a folder made for the server
    // can be browsed as soon as it exists.
    AddDeviceReference(device);
    MediaServerDevice* replaced = nullptr;
    {
      std::lock_guard<std::mutex> lock(tableLock_);
      auto [position, added] = devices_.emplace(device->UDN, device);
      if (!added) {
        replaced = position->second;
        position->second = device;
      }
    }
    ReleaseDevice(replaced);
    if (sink_) sink_(info, true);
    return;
  }
  if (sink_) sink_(info, false);
  MediaServerDevice* removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(tableLock_);
    auto found = devices_.find(device->UDN);
    if (found != devices_.end() && found->second == device) {
      removed = found->second;
      devices_.erase(found);
    }
  }
  {
    std::lock_guard<std::mutex> lock(targetLock_);
    if (target_ != nullptr && target_->device == device) ClearTarget();
  }
  ReleaseDevice(removed);  // the stack keeps the device valid during this call
}

void UpnpMediaServerNetwork::ClearTarget() {
  if (target_ == nullptr) return;
  ReleaseDevice(target_->device);
  target_ = nullptr;
}

ContentDirectoryService* UpnpMediaServerNetwork::SelectServer(const std::string& udn,
                                                              std::string& failure) {
  std::lock_guard<std::mutex> tableLocked(tableLock_);
  std::lock_guard<std::mutex> targetLocked(targetLock_);
  ClearTarget();
  auto found = devices_.find(udn);
  if (found == devices_.end()) {
    failure = "server gone";
    return nullptr;
  }
  target_ = FindService(found->second, kContentDirectoryServiceType);
  if (target_ == nullptr) {
    failure = "server has no ContentDirectory service";
    return nullptr;
  }
  AddDeviceReference(found->second);
  return target_;
}

bool UpnpMediaServerNetwork::SendBrowse(const std::string& objectId, uint32_t startingIndex,
                                        uint32_t requestedCount, std::string& address) {
  ContentDirectoryService* target;
  uintptr_t request;
  {
    std::lock_guard<std::mutex> lock(targetLock_);
    target = target_;
    if (target == nullptr) return false;  // the server left since it was selected
    // Held across the call, so that a departure meanwhile cannot free the device.
    AddDeviceReference(target->device);
    ClearAhead();
    request = ++lastRequest_;
    waitingRequest_ = request;
    answerArrived_ = false;
    answerError_ = kBrowseOk;
    answer_.reset();
  }
  address = target->controlURL;
  BrowseArguments arguments;
  arguments.ObjectID = objectId;
  arguments.BrowseFlag = 1;
  arguments.Filter = "*";
  arguments.StartingIndex = startingIndex;
  arguments.RequestedCount = requestedCount;
  InvokeBrowse(target, arguments, request);
  ReleaseDevice(target->device);
  return true;
}

void UpnpMediaServerNetwork::ClearAhead() {
  if (aheadRequest_ != 0 && waitingRequest_ == aheadRequest_) {
    waitingRequest_ = 0;  // its answer is freed when it comes
    answer_.reset();
  }
  aheadRequest_ = 0;
}

void UpnpMediaServerNetwork::BrowseAhead(const std::string& udn, const std::string& objectId,
                                         uint32_t startingIndex, uint32_t requestedCount) {
  std::string failure, address;
  if (SelectServer(udn, failure) == nullptr) return;  // the Browse names the reason
  if (!SendBrowse(objectId, startingIndex, requestedCount, address)) return;
  std::lock_guard<std::mutex> lock(targetLock_);
  if (waitingRequest_ != lastRequest_) return;  // dropped meanwhile
  aheadRequest_ = lastRequest_;
  aheadUdn_ = udn;
  aheadObjectId_ = objectId;
  aheadStart_ = startingIndex;
  aheadCount_ = requestedCount;
  aheadAddress_ = std::move(address);
}

void UpnpMediaServerNetwork::DropBrowseAhead() {
  std::lock_guard<std::mutex> lock(targetLock_);
  ClearAhead();
}

BrowsePage UpnpMediaServerNetwork::Browse(const std::string& udn, const std::string& objectId,
                                          uint32_t startingIndex, uint32_t requestedCount,
                                          std::chrono::steady_clock::time_point deadline) {
  BrowsePage page;
  bool sentAhead = false;
  {
    std::lock_guard<std::mutex> lock(targetLock_);
    sentAhead = aheadRequest_ != 0 && waitingRequest_ == aheadRequest_ && aheadUdn_ == udn &&
                aheadObjectId_ == objectId && aheadStart_ == startingIndex &&
                aheadCount_ == requestedCount;
    if (sentAhead) {
      page.address = aheadAddress_;
      aheadRequest_ = 0;  // now the Browse's own request
    }
  }
  if (!sentAhead) {
    if (SelectServer(udn, page.failure) == nullptr) return page;
    if (!SendBrowse(objectId, startingIndex, requestedCount, page.address)) {
      page.failure = "server gone";
      return page;
    }
  }

  std::unique_lock<std::mutex> lock(targetLock_);
  answered_.wait_until(lock, deadline, [this] { return answerArrived_; });
  // From here on an answer to this request is late and is freed when it comes.
  waitingRequest_ = 0;
  if (!answerArrived_) {
    page.failure = "no answer in time";
    page.timedOut = true;
  } else if (answer_ != nullptr) {
    page.result = std::move(answer_);
  } else {
    page.failure = BrowseFailureText(answerError_ != kBrowseOk ? answerError_ : kBrowseDeviceGone);
  }
  return page;
}

void UpnpMediaServerNetwork::OnBrowseResult(ContentDirectoryService* service, uintptr_t user,
                                            int32_t error, BrowseResult* result) {
  std::unique_ptr<BrowseResult> owned(result);
  {
    std::lock_guard<std::mutex> lock(targetLock_);
    if (user == 0 || user != waitingRequest_ || answerArrived_) return;
    answerArrived_ = true;
    answerError_ = error;
    // An answer from a server that left meanwhile is no answer (the target was cleared).
    if (error == kBrowseOk && service == target_) answer_ = std::move(owned);
  }
  answered_.notify_all();
}

void UpnpMediaServerNetwork::FollowContent(ContentSink sink) {
  if (!thread_.joinable()) contentSink_ = std::move(sink);
}

void UpnpMediaServerNetwork::WatchServers(const std::set<std::string>& udns) {
  if (Running() && followsContent_) WatchContentOf(loop_, udns);
}

MediaServerNetwork& ProcessMediaServerNetwork() {
  // Never destroyed: the control point thread ends with the last volume (NetworkRoot), not at
  // unload or exit. A teardown at exit would join that thread from the exit-time handlers: on
  // Windows under the loader lock, which the thread's own end needs, and on Linux after the
  // event loops' registry, made after this object, was already gone. The module stays loaded
  // while it exists (plugin/module_lifetime.h).
  static UpnpMediaServerNetwork* const network = new UpnpMediaServerNetwork;
  return *network;
}

}  // namespace lumenhall
