#include "host/slow_notice.h"

#include <cstdio>

namespace lumenhall {
namespace host {

SlowNotice::SlowNotice(int afterMs) : after_(afterMs), thread_([this] { Run(); }) {}

SlowNotice::~SlowNotice() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

SlowNotice::Watch::Watch(SlowNotice* notice, std::string text) : notice_(notice) {
  if (notice_ == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(notice_->lock_);
    id_ = notice_->nextId_++;
    notice_->pending_[id_] = Pending{Clock::now() + notice_->after_, std::move(text)};
  }
  notice_->changed_.notify_all();
}

SlowNotice::Watch::~Watch() {
  if (notice_ == nullptr) return;
  std::lock_guard<std::mutex> hold(notice_->lock_);
  notice_->pending_.erase(id_);
}

void SlowNotice::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopping_) {
    auto first = pending_.begin();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->second.due < first->second.due) first = it;
    }
    if (first == pending_.end()) {
      changed_.wait(hold);
    } else if (Clock::now() < first->second.due) {
      // A copy: the watch, and its time with it, may go while the lock is let go.
      const Clock::time_point due = first->second.due;
      changed_.wait_until(hold, due);
    } else {
      // Written once: the watch stays open, but its notice is out.
      std::fprintf(stderr, "%s\n", first->second.text.c_str());
      std::fflush(stderr);
      pending_.erase(first);
    }
  }
}

}  // namespace host
}  // namespace lumenhall
