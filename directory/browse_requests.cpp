#include "directory/browse_requests.h"

#include "text/conversions.h"

namespace lumenhall {

BrowseRequests::BrowseRequests(ControlPointStack& stack, DeviceTable& devices,
                               uint32_t answerWaitMs)
    : stack_(stack), devices_(devices), answerWaitMs_(answerWaitMs) {}

BrowseRequests::~BrowseRequests() {
  ScopedSection locked(targetLock_);
  ClearTarget();
  stack_.FreeBrowseResult(pendingResult_);
  pendingResult_ = nullptr;
}

void BrowseRequests::ClearTarget() {
  if (browseTarget_ == nullptr) return;
  stack_.ReleaseDevice(browseTarget_->device);
  browseTarget_ = nullptr;
}

void BrowseRequests::SelectServer(const char16_t* udn) {
  ScopedSection tableLocked(devices_.Lock());
  ScopedSection targetLocked(targetLock_);
  ClearTarget();
  if (udn == nullptr) return;
  NarrowString utf8 = NarrowFromWide(kCodePageUtf8, udn);
  MediaServerDevice* device = devices_.Find(std::string(utf8.Text(), utf8.Length()));
  if (device == nullptr) return;
  browseTarget_ = stack_.FindService(device, kContentDirectoryServiceType);
  if (browseTarget_ != nullptr) stack_.AddDeviceReference(device);
}

int32_t BrowseRequests::Browse(const std::string& objectId, uint32_t startingIndex) {
  ContentDirectoryService* target;
  uintptr_t request;
  {
    ScopedSection locked(targetLock_);
    target = browseTarget_;
    if (target == nullptr) return -1;
    // Held across the call, so that a departure meanwhile cannot free the device.
    stack_.AddDeviceReference(target->device);
    request = ++lastRequest_;
    waitingRequest_ = request;
  }
  BrowseArguments arguments;
  arguments.ObjectID = objectId;
  arguments.BrowseFlag = 1;
  arguments.Filter = "*";
  arguments.StartingIndex = startingIndex;
  arguments.RequestedCount = 0;
  stack_.InvokeBrowse(target, arguments, request);
  stack_.ReleaseDevice(target->device);

  resultSignal_.Wait(answerWaitMs_);
  {
    // From here on an answer to this request is late. A signal that came after
    // the wait timed out is taken back, so it cannot end the next wait early.
    ScopedSection locked(targetLock_);
    waitingRequest_ = 0;
    while (resultSignal_.Wait(0)) {
    }
  }
  return 0;
}

BrowseResult* BrowseRequests::TakeResult() {
  ScopedSection locked(targetLock_);
  BrowseResult* result = pendingResult_;
  pendingResult_ = nullptr;
  return result;
}

void BrowseRequests::OnBrowseResult(ContentDirectoryService* service, uintptr_t user,
                                    int32_t error, BrowseResult* result) {
  ScopedSection locked(targetLock_);
  bool awaited = user != 0 && user == waitingRequest_;
  if (awaited && error == 0 && service == browseTarget_ && pendingResult_ == nullptr) {
    pendingResult_ = result;  // the first result kept wins
    result = nullptr;
  }
  stack_.FreeBrowseResult(result);
  // Released under the lock, so that Browse's clean-up after its wait sees every
  // signal that belongs to its request.
  if (awaited) resultSignal_.Release();
}

void BrowseRequests::ForgetDevice(MediaServerDevice* device) {
  ScopedSection locked(targetLock_);
  if (browseTarget_ != nullptr &&
      stack_.FindService(device, kContentDirectoryServiceType) == browseTarget_) {
    ClearTarget();
  }
}

}  // namespace lumenhall
