// The real control point stack behind the directory's interface.
#include "directory/control_point_stack.h"

namespace lumenhall {
namespace {

// Passes each call straight to the platform function of the same name, with no locking, checks or
// ownership of its own.
class NetworkStack final : public ControlPointStack {
 public:
  // The namespace must be spelled out here and in the overrides below: inside the class the bare
  // name finds the member first, so the call would reach itself and recurse without end.
  EventLoop* CreateEventLoop() override { return lumenhall::CreateEventLoop(); }
  TimerService* CreateTimerService(EventLoop* loop) override {
    return lumenhall::CreateTimerService(loop);
  }
  MediaServerControlPoint* CreateMediaServerControlPoint(EventLoop* loop,
                                                         BrowseResultSink browseSink,
                                                         DeviceSink deviceSink) override {
    // The sinks arrive by value, so moving them on spares another copy of what they captured.
    return lumenhall::CreateMediaServerControlPoint(loop, std::move(browseSink),
                                                    std::move(deviceSink));
  }
  int32_t RunEventLoop(EventLoop* loop) override { return lumenhall::RunEventLoop(loop); }
  void StopEventLoop(EventLoop* loop) override { lumenhall::StopEventLoop(loop); }
  void AddDeviceReference(MediaServerDevice* device) override {
    lumenhall::AddDeviceReference(device);
  }
  void ReleaseDevice(MediaServerDevice* device) override { lumenhall::ReleaseDevice(device); }
  ContentDirectoryService* FindService(MediaServerDevice* device,
                                       std::string_view serviceType) override {
    return lumenhall::FindService(device, serviceType);
  }
  void InvokeBrowse(ContentDirectoryService* service, const BrowseArguments& arguments,
                    uintptr_t user) override {
    lumenhall::InvokeBrowse(service, arguments, user);
  }
  void FreeBrowseResult(BrowseResult* result) override { lumenhall::FreeBrowseResult(result); }
};

}  // namespace

// The object is built on the first call, once even when several threads arrive together, and later
// calls return the same one.
ControlPointStack& NetworkControlPointStack() {
  static NetworkStack stack;  // holds no state
  return stack;
}

}  // namespace lumenhall
