#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/auto_reset_event.h"
#include "platform/critical_section.h"
#include "platform/joined_thread.h"
#include "platform/semaphore.h"

namespace lumenhall {
namespace {

// Whether another thread could take the section now: try_lock from a thread of
// its own, which leaves the section again when it got it.
bool FreeForAnotherThread(CriticalSection& section) {
  // The probe needs a thread of its own because the section lets its owner in again: try_lock on
  // the calling thread would succeed while it holds the section. The join makes the plain bool
  // readable here.
  bool taken = false;
  std::thread([&] {
    taken = section.try_lock();
    if (taken) section.unlock();
  }).join();
  return taken;
}

// The one choice the wrapper makes over a plain mutex: its owner may enter again, and another
// thread gets it only once the owner has left as often as it entered.
TEST(CriticalSection, OwnerMayEnterAgainOthersGetItAfterTheLastLeave) {
  CriticalSection section;
  section.lock();
  section.lock();  // re-entrant for its owner
  EXPECT_TRUE(section.try_lock()) << "the owner gets it a third time";
  section.unlock();
  EXPECT_FALSE(FreeForAnotherThread(section)) << "held twice by the owner";
  section.unlock();
  EXPECT_FALSE(FreeForAnotherThread(section)) << "still held once by the owner";
  section.unlock();
  EXPECT_TRUE(FreeForAnotherThread(section));
}

TEST(AutoResetEvent, ReleasesOneWaitAndResets) {
  AutoResetEvent event;
  EXPECT_FALSE(event.Wait(0));
  EXPECT_FALSE(event.Wait(10)) << "times out when never set";
  event.Set();
  event.Set();  // setting a set event changes nothing
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0)) << "reset by the wait that took it";

  AutoResetEvent initiallySet(true);
  EXPECT_TRUE(initiallySet.Wait(0));

  // The wait succeeds whether Set comes before it or during it, since a set event stays set until
  // a wait takes it.
  std::thread setter([&] { event.Set(); });
  EXPECT_TRUE(event.Wait(kInfinite));
  setter.join();
}

TEST(Semaphore, CountsUpToItsMaximum) {
  // Starts at 1 of at most 2. One Release fills it, and the refused ones leave the count at 2, so
  // exactly two waits succeed and the third times out.
  Semaphore semaphore(1, 2);
  EXPECT_TRUE(semaphore.Release());
  EXPECT_FALSE(semaphore.Release()) << "beyond the maximum";
  EXPECT_FALSE(semaphore.Release(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(10));
  // From 0 back to the maximum in one step, which leaves no room for another.
  EXPECT_TRUE(semaphore.Release(2));
  EXPECT_FALSE(semaphore.Release(1));

  Semaphore empty(0, 1);
  std::thread releaser([&] { empty.Release(); });
  EXPECT_TRUE(empty.Wait(kInfinite));
  releaser.join();
}

TEST(JoinedThread, RunsWaitsAndJoins) {
  AutoResetEvent go;
  std::atomic<int> ran{0};
  {
    JoinedThread thread;
    ASSERT_TRUE(thread.Start([&] {
      go.Wait(kInfinite);
      ++ran;
    }));
    EXPECT_FALSE(thread.Start([] {})) << "one body at a time";
    // The body still blocks on `go`, so this wait has to time out.
    EXPECT_FALSE(thread.WaitForEnd(10));
    go.Set();
    EXPECT_TRUE(thread.WaitForEnd(kInfinite));
    EXPECT_TRUE(thread.WaitForEnd(0)) << "an ended thread stays ended";
    thread.Join();
    EXPECT_FALSE(thread.Running());
    EXPECT_TRUE(thread.Start([&] { ++ran; })) << "startable again once joined";
  }  // the destructor joins
  EXPECT_EQ(ran, 2);

  // A thread that never ran counts as ended, so waiting for it returns at once.
  JoinedThread neverStarted;
  EXPECT_TRUE(neverStarted.WaitForEnd(0));
}

}  // namespace
}  // namespace lumenhall
