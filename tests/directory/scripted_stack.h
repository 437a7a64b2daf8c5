// A control point stack whose network is a script: the test says which servers
// come and go and how each Browse is answered, and the stack's loop delivers it
// on the control point thread as the real one does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "directory/control_point_stack.h"

namespace lumenhall {

// One scripted answer to the next InvokeBrowse.
struct ScriptedAnswer {
  uint32_t delayMs = 0;
  int32_t error = kBrowseOk;  // nonzero: the sink gets the error and no result
  std::vector<ContentObject> objects;
  uint32_t totalMatches = 0;  // 0: the number of objects
  bool unknownTotal = false;  // TotalMatches 0, as servers that do not know say
};

class ScriptedStack final : public ControlPointStack {
 public:
  ~ScriptedStack() override;

  // A device with one reference held by the stack, as a real control point
  // holds one; with or without a ContentDirectory service.
  MediaServerDevice* NewDevice(const std::string& udn, const std::string& friendlyName,
                               bool contentDirectory = true);
  // Reports the device to the device sink on the loop's thread and returns
  // once the sink has run.
  void Arrive(MediaServerDevice* device);
  void Leave(MediaServerDevice* device);
  // Runs task on the loop's thread and waits for it.
  void RunOnLoop(std::function<void()> task);

  // Answers for the next Browse requests, in order. A request with no answer
  // left is answered only when the loop stops.
  void Script(ScriptedAnswer answer);
  std::vector<BrowseArguments> Requests();
  // Waits (bounded) until every scripted answer has been delivered.
  bool WaitUntilAnswered(uint32_t ms);

  // References the system holds on a device beyond the stack's own.
  int32_t HeldReferences(MediaServerDevice* device);
  int32_t UnfreedResults();

  bool failLoopCreation = false;

  EventLoop* CreateEventLoop() override;
  TimerService* CreateTimerService(EventLoop* loop) override;
  MediaServerControlPoint* CreateMediaServerControlPoint(EventLoop* loop,
                                                         BrowseResultSink browseSink,
                                                         DeviceSink deviceSink) override;
  int32_t RunEventLoop(EventLoop* loop) override;
  void StopEventLoop(EventLoop* loop) override;
  void AddDeviceReference(MediaServerDevice* device) override;
  void ReleaseDevice(MediaServerDevice* device) override;
  ContentDirectoryService* FindService(MediaServerDevice* device,
                                       std::string_view serviceType) override;
  void InvokeBrowse(ContentDirectoryService* service, const BrowseArguments& arguments,
                    uintptr_t user) override;
  void FreeBrowseResult(BrowseResult* result) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct OpenRequest {
    ContentDirectoryService* service;
    uintptr_t user;
  };
  void Post(uint32_t delayMs, std::function<void()> task);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<Clock::time_point, std::function<void()>> tasks_;
  bool stopRequested_ = false;
  bool running_ = false;
  BrowseResultSink browseSink_;
  DeviceSink deviceSink_;
  std::deque<ScriptedAnswer> script_;
  std::vector<BrowseArguments> requests_;
  std::vector<OpenRequest> unanswered_;
  int32_t answersInFlight_ = 0;
  std::map<MediaServerDevice*, int32_t> held_;
  std::vector<MediaServerDevice*> devices_;
  int32_t unfreedResults_ = 0;
};

// Content objects for scripted answers.
ContentObject Item(const std::string& id, const std::string& title,
                   const std::string& upnpClass = "object.item.audioItem.musicTrack");
ContentObject Container(const std::string& id, const std::string& title);

}  // namespace lumenhall
