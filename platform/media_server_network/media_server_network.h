// The media servers of the network as the directory sees them: servers that arrive and leave,
// and a Browse that waits for its one answer until a deadline. The directory speaks only this;
// the adapter below owns the control point stack's loop, the thread that runs it, the device
// references and the wait that turns the stack's asynchronous answers into one synchronous call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "upnp/content_directory/content_directory.h"
#include "upnp/control_point/control_point.h"
#include "upnp/control_point/media_server_device.h"
#include "upnp/net/event_loop.h"

namespace lumenhall {

// A media server as its description names it; texts are UTF-8.
struct MediaServerInfo {
  std::string udn;  // without the "uuid:" prefix
  std::string friendlyName;
  std::string location;           // where its description was read
  bool contentDirectory = false;  // it offers a ContentDirectory service to browse
};

// Told of every arrival (arrived true) and departure, in the order they happened, on the
// network's own thread. It must not block for long and must not take BrowseLock or
// NetworkRootLock.
using ServerSink = std::function<void(const MediaServerInfo& server, bool arrived)>;

// The one answer of a Browse: the server's answer, or why there is none.
struct BrowsePage {
  std::unique_ptr<BrowseResult> result;  // null when the Browse failed
  // Why it failed: "server gone", "HTTP failure", "SOAP fault 701", "unreadable answer",
  // "no answer in time", ...; empty on success.
  std::string failure;
  bool timedOut = false;  // no answer came before the deadline
  std::string address;    // the control URL the request went to; empty when none went out
};

// Threads: Start and Stop on one host thread at a time (the directory's NetworkRootLock);
// Browse, BrowseAhead and DropBrowseAhead on host threads, one at a time (BrowseLock); the sink
// on the network's thread.
class MediaServerNetwork {
 public:
  virtual ~MediaServerNetwork() = default;

  // Starts looking for media servers and returns once the network is ready. False when it
  // could not start: then no server arrives and every Browse fails. A Browse answer is waited
  // for at most browseAnswerWaitMs, also by the transfer underneath.
  virtual bool Start(ServerSink sink, uint32_t browseAnswerWaitMs) = 0;
  // Ends the network: a Browse still waiting is answered ("stopped"), the thread is joined,
  // every server reference is dropped, and the sink is never called again. May be started
  // again afterwards. Does nothing when not started.
  virtual void Stop() = 0;
  // Whether the network's thread runs (started and not stopped).
  virtual bool Running() = 0;

  // Sends one Browse of the direct children of objectId (UTF-8) on the server with that UDN,
  // from startingIndex, all the rest at once (RequestedCount 0, Filter "*", no sorting), and
  // waits until deadline for its answer. Answers exactly once, whatever happens.
  virtual BrowsePage Browse(const std::string& udn, const std::string& objectId,
                            uint32_t startingIndex,
                            std::chrono::steady_clock::time_point deadline) = 0;

  // Sends the Browse that the next Browse with the same udn, objectId and startingIndex will
  // wait for, so that its answer is on the way while the caller works on the previous one. One
  // is ahead at a time: a Browse with other arguments, DropBrowseAhead, or Stop drops it (its
  // answer is freed when it comes). Nothing is sent when the server cannot be browsed; the
  // Browse then fails as it would have. By default nothing is sent ahead.
  virtual void BrowseAhead(const std::string& udn, const std::string& objectId,
                           uint32_t startingIndex) {
    (void)udn;
    (void)objectId;
    (void)startingIndex;
  }
  virtual void DropBrowseAhead() {}
};

// The network over the control point stack. The control point thread runs the stack's event
// loop and the device sink; the result sink runs there too (or on the calling thread once the
// loop has ended).
//
// Locks: tableLock_ guards devices_; targetLock_ guards target_, the pending answer and the
// request numbers and the Browse sent ahead. Order: BrowseLock (the caller's), then tableLock_,
// then targetLock_; only SelectServer holds two. The control point thread takes one at a time and
// calls the sink with none held.
//
// Each request carries its own number as the stack's user value: an answer that arrives after
// its request stopped waiting (or was dropped while ahead) is freed, never taken for a later
// request, and never ends a later request's wait.
class UpnpMediaServerNetwork final : public MediaServerNetwork {
 public:
  explicit UpnpMediaServerNetwork(const ControlPointOptions& options = ControlPointOptions());
  ~UpnpMediaServerNetwork() override;  // stops first
  UpnpMediaServerNetwork(const UpnpMediaServerNetwork&) = delete;
  UpnpMediaServerNetwork& operator=(const UpnpMediaServerNetwork&) = delete;

  bool Start(ServerSink sink, uint32_t browseAnswerWaitMs) override;
  void Stop() override;
  bool Running() override;
  BrowsePage Browse(const std::string& udn, const std::string& objectId, uint32_t startingIndex,
                    std::chrono::steady_clock::time_point deadline) override;
  void BrowseAhead(const std::string& udn, const std::string& objectId,
                   uint32_t startingIndex) override;
  void DropBrowseAhead() override;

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
  bool SendBrowse(const std::string& objectId, uint32_t startingIndex, std::string& address);
  void ClearTarget();  // targetLock_ held
  void ClearAhead();   // targetLock_ held

  const ControlPointOptions baseOptions_;
  ControlPointOptions options_;  // the base with the Browse wait of the last Start
  ServerSink sink_;              // set before the thread starts, read by it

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

  std::thread thread_;  // the control point thread; joined by Stop
};

// The process's one network over the stack; lives until the module is unloaded, stopped by the
// last network root's end.
MediaServerNetwork& ProcessMediaServerNetwork();

// A BrowseError or SOAP fault code as the reason a Browse failed ("SOAP fault 701", ...).

}  // namespace lumenhall
