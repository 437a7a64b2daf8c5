#include "directory/container_browser.h"

#include <cstdlib>
#include <string>

#include "lumenhall/host.h"
#include "platform/ascii.h"
#include "platform/trace.h"
#include "platform/wait_time.h"
#include "text/conversions.h"

namespace lumenhall {

namespace {

std::string Utf8(const char16_t* text, int32_t length = -1) {
  NarrowString narrow = NarrowFromWide(kCodePageUtf8, text, length);
  return std::string(narrow.Text(), narrow.Length());
}

// The line a host program reads to tell a failed folder from an empty one.
void TraceFailure(const std::string& objectId, const std::string& reason,
                  const std::string& address) {
  if (address.empty()) {
    Trace("browse", "failed %s: %s", objectId.c_str(), reason.c_str());
  } else {
    Trace("browse", "failed %s: %s (%s)", objectId.c_str(), reason.c_str(), address.c_str());
  }
}

}  // namespace

uint32_t BrowseAnswerWaitFrom(const char* text) {
  uint64_t ms = 0;
  if (text == nullptr || !ParseDecimal(text, kMaxBrowseAnswerWaitMs, &ms) ||
      ms < kMinBrowseAnswerWaitMs) {
    return kBrowseAnswerWaitMs;
  }
  return static_cast<uint32_t>(ms);
}

uint32_t BrowseAnswerWaitFromEnvironment() {
  return BrowseAnswerWaitFrom(std::getenv(kBrowseWaitVariable));
}

int32_t ContainerBrowser::BrowseChildren(const char16_t* serverUdn,
                                         std::vector<MediaObjectRecord>& out, WideString objectId) {
  const std::string id = Utf8(objectId.Text(), objectId.Length());
  if (network_ == nullptr) {
    TraceFailure(id, "the network root is gone", "");
    return kEntryFailed;
  }
  const std::string udn = Utf8(serverUdn != nullptr ? serverUdn : u"");
  ContentPages pages(serverUdn, limits_);
  // Each next page is asked for as soon as the answer before it says there is
  // more, and waited for after that answer's objects are kept: the server
  // works on it meanwhile. Its wait counts from when it was sent.
  auto deadline = DeadlineAfter(answerWaitMs_);
  bool ahead = false;  // the request for the next page is out
  for (int page = 0;; ++page) {
    if (page == kMaxBrowsePages) {
      TraceFailure(id, "folder limit reached", "");
      break;
    }
    BrowsePage answer = network_->Browse(udn, id, pages.Received(), deadline);
    ahead = false;
    if (answer.result == nullptr) {
      TraceFailure(id,
                   answer.timedOut ? "no answer within " + std::to_string(answerWaitMs_) + " ms"
                                   : answer.failure,
                   answer.address);
      break;
    }
    if (pages.Take(*answer.result) && pages.WithinBound() && page + 1 < kMaxBrowsePages) {
      deadline = DeadlineAfter(answerWaitMs_);
      network_->BrowseAhead(udn, id, pages.Received());
      ahead = true;
    }
    const bool more = pages.Append(*answer.result, out);
    if (pages.LimitReached()) {
      TraceFailure(id, "folder limit reached", answer.address);
      break;
    }
    if (!more) break;
  }
  if (ahead) network_->DropBrowseAhead();
  return kEntrySuccess;
}

}  // namespace lumenhall
