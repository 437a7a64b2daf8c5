// One Browse at a time over the asynchronous stack: a browse target, a request
// sent with fixed arguments, a bounded wait for its answer, and one result slot.
#pragma once

#include <cstdint>
#include <string>

#include "directory/control_point_stack.h"
#include "directory/device_table.h"
#include "platform/critical_section.h"
#include "platform/semaphore.h"

namespace lumenhall {

// How long Browse waits for an answer.
constexpr uint32_t kBrowseAnswerWaitMs = 30000;

// Threads: SelectServer, Browse and TakeResult run on a host thread that holds
// BrowseLock, so one request is open at a time; OnBrowseResult and ForgetDevice
// run on the control point thread.
// Locks: targetLock_ guards browseTarget_, pendingResult_ and the request
// numbers. Order: BrowseLock, then the device table's lock, then targetLock_.
// The control point thread takes one of them at a time and never BrowseLock.
//
// Each request carries its own number as the stack's user value: an answer that
// arrives after its request stopped waiting is freed, never taken for a later
// request, and its signal never ends a later request's wait.
class BrowseRequests {
 public:
  BrowseRequests(ControlPointStack& stack, DeviceTable& devices,
                 uint32_t answerWaitMs = kBrowseAnswerWaitMs);
  BrowseRequests(const BrowseRequests&) = delete;
  BrowseRequests& operator=(const BrowseRequests&) = delete;
  // Drops the target's device reference and frees a result nobody took.
  ~BrowseRequests();

  // Makes the ContentDirectory service of the server with that UDN (UTF-16) the
  // target, holding a reference on its device; null, an unknown UDN or a server
  // without the service leaves no target.
  void SelectServer(const char16_t* udn);

  // Sends one Browse of the object's direct children (ObjectID is UTF-8) and
  // waits up to the answer wait for it. 0 when a request was sent, answered or
  // not; -1 when there is no target.
  int32_t Browse(const std::string& objectId, uint32_t startingIndex = 0);

  // The answer that the last Browse left, or null; the caller frees it with the
  // stack's FreeBrowseResult.
  BrowseResult* TakeResult();

  // The stack's result sink. Takes ownership of result.
  void OnBrowseResult(ContentDirectoryService* service, uintptr_t user, int32_t error,
                      BrowseResult* result);

  // A departing device: when the target is one of its services, the target is
  // cleared and its reference dropped.
  void ForgetDevice(MediaServerDevice* device);

 private:
  void ClearTarget();  // targetLock_ held

  ControlPointStack& stack_;
  DeviceTable& devices_;
  const uint32_t answerWaitMs_;
  CriticalSection targetLock_;
  Semaphore resultSignal_{0, 64};  // released once per answer to the waiting request
  ContentDirectoryService* browseTarget_ = nullptr;
  BrowseResult* pendingResult_ = nullptr;
  uintptr_t lastRequest_ = 0;     // the number given to the latest request
  uintptr_t waitingRequest_ = 0;  // the request Browse waits for; 0 while none does
};

}  // namespace lumenhall
