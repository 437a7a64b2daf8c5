// A media server control point on an event loop of its own thread, with sinks that record every
// call, for tests. Devices that arrive are kept (one reference each) until the rig ends; results
// are freed then. The control point's sockets and the loop thread are made in the constructor,
// so they belong to the network namespace of the constructing thread.
//
// Threads: the sinks run on the loop thread; every member may be called from the test thread.
// mutex_ guards the records.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "upnp/control_point/control_point.h"

namespace lumenhall {

struct DeviceEvent {
  std::string udn;
  std::string friendlyName;
  int32_t arrived;
  MediaServerDevice* device;  // valid while the rig lives (for arrivals)
};

struct BrowseCall {
  ContentDirectoryService* service;
  uintptr_t user;
  int32_t error;
  BrowseResult* result;  // owned by the rig
};

class ControlPointRig {
 public:
  explicit ControlPointRig(const ControlPointOptions& options);
  ~ControlPointRig();
  ControlPointRig(const ControlPointRig&) = delete;
  ControlPointRig& operator=(const ControlPointRig&) = delete;

  // No sockets: announcements only through Inject.
  static ControlPointOptions LoopbackOptions();

  // Stops the loop and joins its thread; later calls do nothing.
  void Stop();
  void Inject(const std::string& datagram, const std::string& sender = "127.0.0.1");
  // Returns once every task posted so far, and what it did on the loop, has run.
  void Barrier();
  // Waits (up to the guard time) until no HTTP transfer of the loop is open: every description
  // read started so far has ended, and the sinks have heard what came of it.
  bool WaitForReadsDone();

  // Waits (up to a guard time against a hung test) for that many records.
  bool WaitForDeviceEvents(size_t count);
  bool WaitForBrowses(size_t count);
  // Waits for a device event after the first `after` ones that matches.
  bool WaitForDeviceEvent(size_t after, const std::string& udn, int32_t arrived);

  std::vector<DeviceEvent> Devices();
  std::vector<BrowseCall> Browses();
  size_t KeptCount();
  MediaServerDevice* Kept(size_t index);

  // Invokes Browse and waits for its sink call; the call's result stays owned by the rig.
  BrowseCall BrowseAndWait(MediaServerDevice* device, const std::string& objectId);

 private:
  EventLoop* loop_ = nullptr;
  MediaServerControlPoint* controlPoint_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DeviceEvent> devices_;
  std::vector<MediaServerDevice*> kept_;
  std::vector<BrowseCall> browses_;
};

}  // namespace lumenhall
