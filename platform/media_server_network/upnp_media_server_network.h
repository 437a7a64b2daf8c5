// The network of media servers over the control point stack: the adapter behind
// MediaServerNetwork (media_server_network.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/media_server_network/media_server_network.h"
#include "upnp/content_directory/content_directory.h"
#include "upnp/control_point/control_point.h"
#include "upnp/control_point/media_server_device.h"
#include "upnp/events/content_subscriptions.h"
#include "upnp/net/event_loop.h"

namespace lumenhall {

// The network over the control point stack. The control point thread runs the stack's event
// loop and the device sink; the result sink runs there too (or on the calling thread once the
// loop has ended).
//
// Locks: tableLock_ guards devices_; targetLock_ guards target_, the pending answer and the
// request numbers and the Browse sent ahead. Order: BrowseLock (the caller's), then tableLock_,
// then targetLock_; only SelectServer holds two. The control point thread takes one at a time and
// calls the sink with none held.
//
// Content changes: with a content sink (FollowContent), the loop follows the servers' events
// (upnp/events/content_subscriptions.h) and the sink hears them on the control point thread;
// Stop unsubscribes (waiting at most kUnsubscribeWaitMs for the answers) before it ends the loop.
//
// Each request carries its own number as the stack's user value: an answer that arrives after
// its request stopped waiting (or was dropped while ahead) is freed, never taken for a later
// request, and never ends a later request's wait.
class UpnpMediaServerNetwork final : public MediaServerNetwork {
 public:
  explicit UpnpMediaServerNetwork(const ControlPointOptions& options = ControlPointOptions(),
                                  const ContentEventOptions& events = ContentEventOptions());
  ~UpnpMediaServerNetwork() override;  // stops first
  UpnpMediaServerNetwork(const UpnpMediaServerNetwork&) = delete;
  UpnpMediaServerNetwork& operator=(const UpnpMediaServerNetwork&) = delete;

  bool Start(ServerSink sink, uint32_t browseAnswerWaitMs) override;
  void Stop() override;
  bool Running() override;
  BrowsePage Browse(const std::string& udn, const std::string& objectId, uint32_t startingIndex,
                    uint32_t requestedCount,
                    std::chrono::steady_clock::time_point deadline) override;
  void BrowseAhead(const std::string& udn, const std::string& objectId, uint32_t startingIndex,
                   uint32_t requestedCount) override;
  void DropBrowseAhead() override;
  void FollowContent(ContentSink sink) override;
  void WatchServers(const std::set<std::string>& udns) override;

  // Hands the control point an SSDP datagram as if it came from senderAddress, and returns once
  // it was handled: for tests and tools without multicast (ControlPointOptions::useNetwork).
  void InjectDatagram(const std::string& datagram, const std::string& senderAddress);

 private:
  void RunControlPoint();
  void OnDevice(MediaServerDevice* device, bool arrived);
  void OnBrowseResult(ContentDirectoryService* service, uintptr_t user, int32_t error,
                      BrowseResult* result);
  // The service to browse on that server, holding a reference on its device; the reason in
  // failure when there is none.
  ContentDirectoryService* SelectServer(const std::string& udn, std::string& failure);
  // Sends the Browse to the selected server and makes it the request whose answer is kept; its
  // control URL in address. False when the server left since it was selected.
  bool SendBrowse(const std::string& objectId, uint32_t startingIndex, uint32_t requestedCount,
                  std::string& address);
  void ClearTarget();  // targetLock_ held
  void ClearAhead();   // targetLock_ held

  const ControlPointOptions baseOptions_;
  ControlPointOptions options_;  // the base with the Browse wait of the last Start
  const ContentEventOptions eventOptions_;
  ServerSink sink_;              // set before the thread starts, read by it
  ContentSink contentSink_;      // the same
  bool followsContent_ = false;  // the loop follows content events (set by the thread)

  // Set by the control point thread before it reports ready; read by host threads after.
  EventLoop* loop_ = nullptr;
  MediaServerControlPoint* controlPoint_ = nullptr;
  std::mutex readyLock_;
  std::condition_variable readyChanged_;
  bool ready_ = false;  // guarded by readyLock_

  std::mutex tableLock_;
  std::map<std::string, MediaServerDevice*> devices_;  // one reference each

  std::mutex targetLock_;
  std::condition_variable answered_;           // with targetLock_
  ContentDirectoryService* target_ = nullptr;  // holds a reference on its device
  uintptr_t lastRequest_ = 0;                  // the number given to the latest request
  uintptr_t waitingRequest_ = 0;               // the request Browse waits for; 0 while none does
  bool answerArrived_ = false;                 // the waiting request was answered
  int32_t answerError_ = kBrowseOk;
  std::unique_ptr<BrowseResult> answer_;
  // The Browse sent ahead: the waiting request is it while aheadRequest_ equals it.
  uintptr_t aheadRequest_ = 0;
  std::string aheadUdn_, aheadObjectId_, aheadAddress_;
  uint32_t aheadStart_ = 0;
  uint32_t aheadCount_ = 0;

  std::thread thread_;  // the control point thread; joined by Stop
};

}  // namespace lumenhall
