// The lock of the threaded streams and of the process-wide state: a mutex that
// its owner may enter again (re-entrant), and the guard that leaves it.
#pragma once

#include <mutex>

namespace lumenhall {

// A plain re-entrant mutex with the standard lock, unlock and try_lock, so that
// std::lock_guard, std::unique_lock and std::scoped_lock take it. Its owner
// must leave it as often as it entered it before another thread gets it.
class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  // True when it was free or already held by the caller (which then holds it once more).
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// Enters the section and leaves it on every way out of the scope: the usual way
// to take a lock, `ScopedSection locked(section);`.
using ScopedSection = std::lock_guard<CriticalSection>;

}  // namespace lumenhall
