// The operations of the control point stack that the directory uses, behind one
// small interface so that tests can put a scripted stack in its place.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/upnp/content_directory.h"
#include "platform/upnp/control_point.h"
#include "platform/upnp/event_loop.h"
#include "platform/upnp/media_server_device.h"

namespace lumenhall {

// Every operation has the contract of the stack function of the same name.
// Thread-safe as those are: the loop operations on the control point thread
// (RunEventLoop) or any thread (StopEventLoop, InvokeBrowse, references).
class ControlPointStack {
 public:
  virtual ~ControlPointStack() = default;

  virtual EventLoop* CreateEventLoop() = 0;
  virtual TimerService* CreateTimerService(EventLoop* loop) = 0;
  virtual MediaServerControlPoint* CreateMediaServerControlPoint(EventLoop* loop,
                                                                 BrowseResultSink browseSink,
                                                                 DeviceSink deviceSink) = 0;
  virtual int32_t RunEventLoop(EventLoop* loop) = 0;
  virtual void StopEventLoop(EventLoop* loop) = 0;

  virtual void AddDeviceReference(MediaServerDevice* device) = 0;
  virtual void ReleaseDevice(MediaServerDevice* device) = 0;
  virtual ContentDirectoryService* FindService(MediaServerDevice* device,
                                               std::string_view serviceType) = 0;
  virtual void InvokeBrowse(ContentDirectoryService* service, const BrowseArguments& arguments,
                            uintptr_t user) = 0;
  virtual void FreeBrowseResult(BrowseResult* result) = 0;
};

// The real stack of the network; one object for the whole process.
ControlPointStack& NetworkControlPointStack();

}  // namespace lumenhall
