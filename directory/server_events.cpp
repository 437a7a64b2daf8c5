#include "directory/server_events.h"

#include <utility>

#include "platform/trace.h"

namespace lumenhall {

namespace {

std::u16string UdnOf(const ServerEvent& event) {
  return event.record.GetServerUdn()->Text();
}

}  // namespace

void ServerEventQueue::Push(ServerEvent event) {
  ScopedSection locked(lock_);
  events_.push_back(std::move(event));
  if (events_.size() > reduceAbove_) Reduce();
}

bool ServerEventQueue::Pop(ServerEvent& event) {
  ScopedSection locked(lock_);
  if (events_.empty()) return false;
  event = events_.front();
  events_.pop_front();
  if (event.arrived) {
    ++shown_[UdnOf(event)];
  } else {
    shown_.erase(UdnOf(event));  // a departure removes every folder of its UDN
  }
  if (events_.empty()) reduceAbove_ = kMaxPendingServerEvents;
  return true;
}

void ServerEventQueue::Clear() {
  ScopedSection locked(lock_);
  events_.clear();
  shown_.clear();
  reduceAbove_ = kMaxPendingServerEvents;
}

size_t ServerEventQueue::PendingCount() {
  ScopedSection locked(lock_);
  return events_.size();
}

void ServerEventQueue::Reduce() {
  std::map<std::u16string, size_t> lastDeparture;
  for (size_t i = 0; i < events_.size(); ++i) {
    if (!events_[i].arrived) lastDeparture[UdnOf(events_[i])] = i;
  }
  std::deque<ServerEvent> kept;
  for (size_t i = 0; i < events_.size(); ++i) {
    const std::u16string udn = UdnOf(events_[i]);
    auto departure = lastDeparture.find(udn);
    const bool keep = events_[i].arrived ? departure == lastDeparture.end() || i > departure->second
                                         : i == departure->second && shown_.count(udn) != 0;
    if (keep) kept.push_back(std::move(events_[i]));
  }
  Trace("server", "%zu server events waiting for a refresh reduced to %zu", events_.size(),
        kept.size());
  events_.swap(kept);
  reduceAbove_ =
      events_.size() * 2 > kMaxPendingServerEvents ? events_.size() * 2 : kMaxPendingServerEvents;
}

}  // namespace lumenhall
