#include "directory/container_browser.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "lumenhall/host.h"
#include "platform/ascii.h"
#include "platform/trace.h"
#include "text/conversions.h"

namespace lumenhall {

namespace {

std::string Utf8(const char16_t* text, int32_t length = -1) {
  NarrowString narrow = NarrowFromWide(kCodePageUtf8, text, length);
  return std::string(narrow.Text(), narrow.Length());
}

// Where a listing happened, for people reading the trace.
std::string Context(const std::string& objectId, const std::string& address) {
  return "object " + objectId + (address.empty() ? "" : " at " + address);
}

// The listing failed: traced and kept as the folder's reason.
void Fail(ListingOutcome& outcome, const std::string& objectId, const std::string& reason,
          const std::string& address) {
  TraceCoded(kTraceBrowseFailed, reason.c_str(), Context(objectId, address).c_str());
  outcome.failure = reason;
}

// A bound ended the listing: traced and kept as the folder's reason.
void Cut(ListingOutcome& outcome, const std::string& objectId, const std::string& reason,
         const std::string& address) {
  TraceCoded(kTraceListingCut, reason.c_str(), Context(objectId, address).c_str());
  outcome.cut = reason;
}

std::string CutByTime(size_t kept, uint32_t announced,
                      std::chrono::steady_clock::time_point started) {
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count() /
                      100;
  return "listing cut at " + std::to_string(kept) + " of " + std::to_string(announced) + " after " +
         std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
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

int32_t ContainerBrowser::BrowseChildren(const char16_t* serverUdn, RecordSink& out,
                                         WideString objectId, ListingOutcome& outcome) {
  const std::string id = Utf8(objectId.Text(), objectId.Length());
  if (network_ == nullptr) {
    Fail(outcome, id, "the network root is gone", "");
    return kEntryFailed;
  }
  const std::string udn = Utf8(serverUdn != nullptr ? serverUdn : u"");
  ContentPages pages(serverUdn, limits_);
  // One time limit for the whole listing, every page of it: the host's thread and BrowseLock
  // are held for no longer, however slowly a server pages. Each next page is asked for as
  // soon as the answer before it says there is more, and waited for after that answer's
  // objects are kept: the server works on it meanwhile.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  const Clock::time_point deadline = started + std::chrono::milliseconds(answerWaitMs_);
  uint32_t requestedCount = 0;  // all at once, until a server answers that with nothing
  uint32_t announced = 0;       // the TotalMatches of the last answer
  bool ahead = false;           // the request for the next page is out
  uint32_t repaired = 0, dropped = 0;  // objects of damaged answers, every page together
  for (int page = 0;; ++page) {
    if (page == kMaxBrowsePages) {
      Cut(outcome, id, "folder limit reached", "");
      break;
    }
    BrowsePage answer = network_->Browse(udn, id, pages.Received(), requestedCount, deadline);
    ahead = false;
    if (answer.result == nullptr) {
      if (answer.timedOut && pages.Kept() > 0) {
        Cut(outcome, id, CutByTime(pages.Kept(), announced, started), answer.address);
      } else {
        Fail(outcome, id,
             answer.timedOut ? "no answer within " + std::to_string(answerWaitMs_) + " ms"
                             : answer.failure,
             answer.address);
      }
      break;
    }
    BrowseResult& result = *answer.result;
    announced = result.TotalMatches;
    repaired += result.repairedObjects;
    dropped += result.droppedObjects;
    if (result.objects.empty() && result.TotalMatches > pages.Received()) {
      if (requestedCount == 0) {
        requestedCount = kExplicitRequestedCount;  // the same page, asked for by number
        continue;
      }
      if (pages.Kept() > 0) {
        // TotalMatches overstated what there is (servers that count what they then filter):
        // the folder ends with what came, as it always did.
        Trace("browse", "%s: no objects from %u of %u, also when asked for %u: the listing ends",
              Context(id, answer.address).c_str(), pages.Received(), result.TotalMatches,
              requestedCount);
        break;
      }
      Fail(outcome, id,
           "no objects from " + std::to_string(pages.Received()) + " of " +
               std::to_string(result.TotalMatches) + ", also when asked for " +
               std::to_string(requestedCount),
           answer.address);
      break;
    }
    if (pages.Take(result) && pages.WithinBound() && page + 1 < kMaxBrowsePages &&
        Clock::now() < deadline) {
      network_->BrowseAhead(udn, id, pages.Received(), requestedCount);
      ahead = true;
    }
    const bool more = pages.Append(result, out);
    if (pages.LimitReached()) {
      Cut(outcome, id, "folder limit reached", answer.address);
      break;
    }
    if (!more) break;
    if (Clock::now() >= deadline) {
      Cut(outcome, id, CutByTime(pages.Kept(), announced, started), answer.address);
      break;
    }
  }
  if (ahead) network_->DropBrowseAhead();
  if (repaired + dropped > 0) {
    outcome.damage = std::to_string(repaired) + " repaired, " + std::to_string(dropped) + " dropped";
  }
  return kEntrySuccess;
}

}  // namespace lumenhall
