// The lock of the threaded streams and of the process-wide state: a mutex that
// its owner may enter again (re-entrant), and the guard that leaves it.
#pragma once

#include <mutex>

namespace lumenhall {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  virtual ~CriticalSection() = default;

  virtual void Enter() { mutex_.lock(); }
  virtual void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a section that its creator has just entered; leaves it on every way out.
class LockGuard {
 public:
  explicit LockGuard(CriticalSection* section) : section_(section) {}
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  virtual ~LockGuard() {
    if (section_ != nullptr) section_->Leave();
  }

 private:
  CriticalSection* section_;
};

// Enters the section and guards it: the usual way to take a lock for a scope.
class ScopedSection {
 public:
  explicit ScopedSection(CriticalSection& section) : guard_((section.Enter(), &section)) {}

 private:
  LockGuard guard_;
};

}  // namespace lumenhall
