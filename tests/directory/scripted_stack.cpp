/*
 * Stands in for the control point stack with a loop driven by a queue of timed tasks. RunEventLoop
 * runs those tasks on the thread that calls it, and Arrive, Leave and scripted browse answers are
 * posted to it so that the sinks are called there. CreateMediaServerControlPoint must come first,
 * because it stores the sinks. One mutex guards the queue, the script and the counts, and it is
 * released while a task or sink runs, since these call back into the stack. Tallies of device
 * references and browse results let a test check that what was taken is given back.
 */
#include "tests/directory/scripted_stack.h"

#include "platform/upnp/media_class.h"

namespace lumenhall {

namespace {
// The loop and control point handles are never looked into; any distinct
// non-null value serves.
EventLoop* const kLoop = reinterpret_cast<EventLoop*>(uintptr_t{0x1000});
TimerService* const kTimers = reinterpret_cast<TimerService*>(uintptr_t{0x2000});
MediaServerControlPoint* const kControlPoint =
    reinterpret_cast<MediaServerControlPoint*>(uintptr_t{0x3000});
}  // namespace

ScriptedStack::~ScriptedStack() {
  // Gives back the one reference the stack has held on each device since NewDevice. The qualified
  // name picks the free function, as the member would also lower the tally in held_.
  for (MediaServerDevice* device : devices_) lumenhall::ReleaseDevice(device);
}

MediaServerDevice* ScriptedStack::NewDevice(const std::string& udn, const std::string& name,
                                            bool contentDirectory) {
  DeviceDescription description;
  description.deviceType = "urn:schemas-upnp-org:device:MediaServer:1";
  description.UDN = udn;
  description.friendlyName = name;
  if (contentDirectory) {
    ServiceDescription service;
    service.serviceType = kContentDirectoryServiceType;
    service.controlURL = "http://127.0.0.1:1/control";
    description.services.push_back(service);
  }
  MediaServerDevice* device = CreateDetachedMediaServerDevice(description, "http://127.0.0.1:1/");
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.push_back(device);
  // The tally starts at 0 although the device already has the stack's own reference, so
  // HeldReferences counts just what was added through AddDeviceReference.
  held_[device] = 0;
  return device;
}

// The task is run by whichever thread is inside RunEventLoop, so the loop has to be running.
// Completion has its own mutex and condition variable, separate from the ones the loop sleeps on.
void ScriptedStack::RunOnLoop(std::function<void()> task) {
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  Post(0, [&] {
    task();
    std::lock_guard<std::mutex> lock(doneMutex);
    done = true;
    doneChanged.notify_all();
  });
  std::unique_lock<std::mutex> lock(doneMutex);
  doneChanged.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
}

void ScriptedStack::Arrive(MediaServerDevice* device) {
  // The second argument tells the sink which way the device went: 1 for an arrival, 0 for a
  // departure.
  RunOnLoop([this, device] { deviceSink_(device, 1); });
}

void ScriptedStack::Leave(MediaServerDevice* device) {
  RunOnLoop([this, device] { deviceSink_(device, 0); });
}

void ScriptedStack::Script(ScriptedAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Requests that found the script empty are not matched with answers added later; these serve the
  // requests still to come.
  script_.push_back(std::move(answer));
}

std::vector<BrowseArguments> ScriptedStack::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool ScriptedStack::WaitUntilAnswered(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Both conditions are needed: an empty script means that the answers were all asked for, and a
  // zero count that none is still on its way. InvokeBrowse changes both under one lock, so no
  // moment between them looks finished. An answer nobody asks for makes this return false after
  // ms.
  return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return answersInFlight_ == 0 && script_.empty(); });
}

int32_t ScriptedStack::HeldReferences(MediaServerDevice* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_[device];
}

int32_t ScriptedStack::UnfreedResults() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unfreedResults_;
}

EventLoop* ScriptedStack::CreateEventLoop() { return failLoopCreation ? nullptr : kLoop; }

TimerService* ScriptedStack::CreateTimerService(EventLoop* loop) {
  // A null loop gives a null timer service, so a failed loop creation carries on to this step.
  return loop != nullptr ? kTimers : nullptr;
}

MediaServerControlPoint* ScriptedStack::CreateMediaServerControlPoint(EventLoop*,
                                                                      BrowseResultSink browseSink,
                                                                      DeviceSink deviceSink) {
  std::lock_guard<std::mutex> lock(mutex_);
  browseSink_ = std::move(browseSink);
  deviceSink_ = std::move(deviceSink);
  return kControlPoint;
}

void ScriptedStack::Post(uint32_t delayMs, std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Tasks are keyed by the time they fall due. A multimap keeps equal keys in insertion order, so
  // tasks due at the same instant run in the order they were posted.
  tasks_.emplace(Clock::now() + std::chrono::milliseconds(delayMs), std::move(task));
  // The loop may be asleep until a later task is due, and waking it makes it look at the front of
  // the queue again.
  changed_.notify_all();
}

int32_t ScriptedStack::RunEventLoop(EventLoop*) {
  std::unique_lock<std::mutex> lock(mutex_);
  running_ = true;
  // The flag is tested before any task is taken, so a stop requested before the loop starts is
  // honoured: the loop then returns without running a task.
  while (!stopRequested_) {
    if (tasks_.empty()) {
      // Neither wait has a predicate. Each goes back to the top, where the flag, the queue and the
      // due time are checked afresh, so a spurious wakeup does no harm.
      changed_.wait(lock);
      continue;
    }
    auto next = tasks_.begin();
    if (next->first > Clock::now()) {
      changed_.wait_until(lock, next->first);
      continue;
    }
    // The task is moved out and its entry erased while the lock is held, because the task itself
    // may post others.
    std::function<void()> task = std::move(next->second);
    tasks_.erase(next);
    lock.unlock();
    task();
    lock.lock();
  }
  // Requests still open end with the stopped failure, on this thread.
  std::vector<OpenRequest> open;
  open.swap(unanswered_);
  tasks_.clear();
  answersInFlight_ = 0;
  // The sink is copied under the lock and called without it, since it may call members that lock
  // mutex_.
  BrowseResultSink sink = browseSink_;
  lock.unlock();
  for (const OpenRequest& request : open) sink(request.service, request.user, kBrowseStopped, nullptr);
  lock.lock();
  running_ = false;
  // Reset on the way out so that the loop can be run again.
  stopRequested_ = false;
  changed_.notify_all();
  return 0;
}

void ScriptedStack::StopEventLoop(EventLoop* loop) {
  if (loop == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  stopRequested_ = true;
  changed_.notify_all();
}

void ScriptedStack::AddDeviceReference(MediaServerDevice* device) {
  lumenhall::AddDeviceReference(device);
  std::lock_guard<std::mutex> lock(mutex_);
  ++held_[device];
}

void ScriptedStack::ReleaseDevice(MediaServerDevice* device) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lowers the tally that AddDeviceReference raised; balanced use brings it back to 0. The real
    // reference is released after the lock is given up.
    --held_[device];
  }
  lumenhall::ReleaseDevice(device);
}

ContentDirectoryService* ScriptedStack::FindService(MediaServerDevice* device,
                                                    std::string_view serviceType) {
  // The qualification is needed: the bare name would find this member and recurse.
  return lumenhall::FindService(device, serviceType);
}

void ScriptedStack::InvokeBrowse(ContentDirectoryService* service,
                                 const BrowseArguments& arguments, uintptr_t user) {
  std::unique_lock<std::mutex> lock(mutex_);
  requests_.push_back(arguments);
  if (script_.empty()) {
    // Kept until the loop stops, when RunEventLoop ends it with kBrowseStopped.
    unanswered_.push_back({service, user});
    return;
  }
  ScriptedAnswer answer = std::move(script_.front());
  script_.pop_front();
  ++answersInFlight_;
  // Post locks mutex_ itself and the mutex is not recursive, so it has to be released first.
  lock.unlock();
  // The answer is captured by value because the task runs after this call has returned.
  Post(answer.delayMs, [this, service, user, answer] {
    BrowseResult* result = nullptr;
    if (answer.error == kBrowseOk) {
      result = new BrowseResult;
      result->objects = answer.objects;
      result->NumberReturned = static_cast<uint32_t>(answer.objects.size());
      result->parsedCount = result->NumberReturned;
      // With two objects, a totalMatches of 50 reports 50 and a totalMatches of 0 reports 2, while
      // unknownTotal reports 0 in either case.
      result->TotalMatches = answer.unknownTotal ? 0
                             : answer.totalMatches != 0 ? answer.totalMatches
                                                        : result->NumberReturned;
      std::lock_guard<std::mutex> counted(mutex_);
      // Counted before the sink gets the result, because the sink may free it during the call and
      // the tally would otherwise dip below zero. The lock ends with this block, as
      // FreeBrowseResult takes it too.
      ++unfreedResults_;
    }
    browseSink_(service, user, answer.error, result);
    std::lock_guard<std::mutex> counted(mutex_);
    // Lowered only after the sink has returned, so a successful WaitUntilAnswered means that the
    // sink has finished with the answers.
    --answersInFlight_;
    changed_.notify_all();
  });
}

void ScriptedStack::FreeBrowseResult(BrowseResult* result) {
  // A failed browse delivers a null result that was never counted, so null must leave the tally
  // alone.
  if (result == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --unfreedResults_;
  }
  lumenhall::FreeBrowseResult(result);
}

// The resource address is built from the identifier, so items with different identifiers get
// different addresses; the size is the same for all.
ContentObject Item(const std::string& id, const std::string& title, const std::string& upnpClass) {
  ContentObject object;
  object.id = id;
  object.title = title;
  object.mediaClass = MediaClassCode(upnpClass);
  ContentResource resource;
  resource.URI = "http://127.0.0.1:1/" + id;
  resource.protocolInfo = "http-get:*:audio/mpeg:*";
  resource.size = 1000;
  object.resources.push_back(resource);
  return object;
}

ContentObject Container(const std::string& id, const std::string& title) {
  ContentObject object;
  object.id = id;
  object.title = title;
  object.mediaClass = MediaClassCode("object.container.storageFolder");
  // The flag is set apart from the media class, and no resource is added, unlike for an item.
  object.isContainer = true;
  return object;
}

}  // namespace lumenhall
