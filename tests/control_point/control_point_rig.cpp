/*
 * Runs a control point on a loop thread of its own while a test thread drives it and waits for its
 * reports. The two sinks append to the records under mutex_ and signal changed_; the waiting
 * methods for devices and browses sleep on changed_ until the records satisfy them or kGuard has
 * passed. Datagrams and barriers travel the other way, as tasks posted to the loop. The loop
 * thread has to be joined before the kept devices and results are given back.
 */
#include "tests/control_point/control_point_rig.h"

#include <chrono>
#include <thread>

#include "upnp/net/event_loop_core.h"
#include "upnp/net/http_transfers.h"

namespace lumenhall {

namespace {
constexpr auto kGuard = std::chrono::seconds(20);  // a hung test's limit, not a speed measure
}

ControlPointRig::ControlPointRig(const ControlPointOptions& options) {
  loop_ = CreateEventLoop();
  controlPoint_ = CreateMediaServerControlPoint(
      loop_,
      [this](ContentDirectoryService* service, uintptr_t user, int32_t error,
             BrowseResult* result) {
        std::lock_guard<std::mutex> guard(mutex_);
        browses_.push_back(BrowseCall{service, user, error, result});
        changed_.notify_all();
      },
      [this](MediaServerDevice* device, int32_t arrived) {
        std::lock_guard<std::mutex> guard(mutex_);
        devices_.push_back(DeviceEvent{device->UDN, device->friendlyName, arrived, device});
        if (arrived) {
          // The reference is taken before the sink returns, so the pointer stays valid after the
          // device departs. Departures add none: one arrival, one entry in kept_, one release in
          // the destructor.
          AddDeviceReference(device);
          kept_.push_back(device);
        }
        changed_.notify_all();
      },
      options);
  thread_ = std::thread([loop = loop_] { RunEventLoop(loop); });
}

ControlPointRig::~ControlPointRig() {
  // After the join the loop thread can no longer append, so the loops below walk kept_ and
  // browses_ without the lock.
  Stop();
  for (MediaServerDevice* device : kept_) ReleaseDevice(device);
  for (BrowseCall& call : browses_) FreeBrowseResult(call.result);
}

ControlPointOptions ControlPointRig::LoopbackOptions() {
  ControlPointOptions options;
  options.useNetwork = false;
  return options;
}

void ControlPointRig::Stop() {
  // A joined thread is no longer joinable, which turns the destructor's call into a no-op after a
  // test's own Stop.
  if (thread_.joinable()) {
    StopEventLoop(loop_);
    thread_.join();
  }
}

void ControlPointRig::Inject(const std::string& datagram, const std::string& sender) {
  MediaServerControlPoint* controlPoint = controlPoint_;
  // The strings are captured by value because Inject returns without waiting for the task.
  PostToEventLoop(loop_, [controlPoint, datagram, sender] {
    InjectSsdpDatagram(controlPoint, datagram, sender);
  });
}

void ControlPointRig::Barrier() {
  std::mutex mutex;
  std::condition_variable done;
  bool ran = false;
  bool posted = PostToEventLoop(loop_, [&] {
    std::lock_guard<std::mutex> guard(mutex);
    ran = true;
    done.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  // A refused post would leave ran false for good, so waiting then would only burn the guard time.
  if (posted) done.wait_for(lock, kGuard, [&] { return ran; });
}

bool ControlPointRig::WaitForReadsDone() {
  const auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    std::mutex mutex;
    std::condition_variable done;
    bool ran = false;
    size_t open = 0;
    bool posted = PostToEventLoop(loop_, [&] {
      LoopCore* core = LoopCoreOf(loop_);
      HttpTransfers* http = core != nullptr ? HttpTransfers::ForLoop(core) : nullptr;
      std::lock_guard<std::mutex> guard(mutex);
      open = http != nullptr ? http->OpenCount() : 0;
      ran = true;
      done.notify_all();
    });
    if (!posted) return true;  // the loop has ended: nothing is open
    std::unique_lock<std::mutex> lock(mutex);
    if (!done.wait_for(lock, kGuard, [&] { return ran; })) return false;
    if (open == 0) return true;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a poll, not a measure
  }
  return false;
}

bool ControlPointRig::WaitForDeviceEvents(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, kGuard, [&] { return devices_.size() >= count; });
}

bool ControlPointRig::WaitForBrowses(size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, kGuard, [&] { return browses_.size() >= count; });
}

bool ControlPointRig::WaitForDeviceEvent(size_t after, const std::string& udn, int32_t arrived) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, kGuard, [&] {
    // Starting at after skips older matches: with 1, the event at index 0 is ignored.
    for (size_t i = after; i < devices_.size(); ++i) {
      if (devices_[i].udn == udn && devices_[i].arrived == arrived) return true;
    }
    return false;
  });
}

std::vector<DeviceEvent> ControlPointRig::Devices() {
  std::lock_guard<std::mutex> guard(mutex_);
  return devices_;
}

std::vector<BrowseCall> ControlPointRig::Browses() {
  std::lock_guard<std::mutex> guard(mutex_);
  return browses_;
}

size_t ControlPointRig::KeptCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return kept_.size();
}

MediaServerDevice* ControlPointRig::Kept(size_t index) {
  std::lock_guard<std::mutex> guard(mutex_);
  return index < kept_.size() ? kept_[index] : nullptr;
}

BrowseCall ControlPointRig::BrowseAndWait(MediaServerDevice* device, const std::string& objectId) {
  // The number of records so far doubles as the user value: with 3 records the call carries 3 and
  // the search starts at index 3. The wait ends at the first new record, so no other Browse should
  // be open meanwhile.
  size_t before = Browses().size();
  BrowseArguments arguments;
  arguments.ObjectID = objectId;
  InvokeBrowse(FindService(device, kContentDirectoryServiceType), arguments, before);
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, kGuard, [&] { return browses_.size() > before; });
  for (size_t i = before; i < browses_.size(); ++i) {
    if (browses_[i].user == before) return browses_[i];
  }
  return BrowseCall{nullptr, before, kBrowseTimedOut, nullptr};
}

}  // namespace lumenhall
