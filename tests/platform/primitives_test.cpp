#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/auto_reset_event.h"
#include "platform/critical_section.h"
#include "platform/joined_thread.h"
#include "platform/semaphore.h"

namespace lumenhall {
namespace {

TEST(CriticalSection, OwnerMayEnterAgainOthersWait) {
  CriticalSection section;
  std::atomic<bool> otherEntered{false};
  section.Enter();
  section.Enter();  // re-entrant for its owner
  std::thread other([&] {
    section.Enter();
    otherEntered = true;
    section.Leave();
  });
  section.Leave();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(otherEntered) << "still held once by the owner";
  section.Leave();
  other.join();
  EXPECT_TRUE(otherEntered);
}

TEST(LockGuard, LeavesOnEveryWayOut) {
  CriticalSection section;
  try {
    section.Enter();
    LockGuard guard(&section);
    throw 1;
  } catch (int) {
  }
  bool entered = false;
  std::thread([&] {
    ScopedSection scoped(section);
    entered = true;
  }).join();
  EXPECT_TRUE(entered);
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

  std::thread setter([&] { event.Set(); });
  EXPECT_TRUE(event.Wait(kInfinite));
  setter.join();
}

TEST(Semaphore, CountsUpToItsMaximum) {
  Semaphore semaphore(1, 2);
  EXPECT_TRUE(semaphore.Release());
  EXPECT_FALSE(semaphore.Release()) << "beyond the maximum";
  EXPECT_FALSE(semaphore.Release(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(10));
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
    EXPECT_FALSE(thread.WaitForEnd(10));
    go.Set();
    EXPECT_TRUE(thread.WaitForEnd(kInfinite));
    EXPECT_TRUE(thread.WaitForEnd(0)) << "an ended thread stays ended";
    thread.Join();
    EXPECT_FALSE(thread.Running());
    EXPECT_TRUE(thread.Start([&] { ++ran; })) << "startable again once joined";
  }  // the destructor joins
  EXPECT_EQ(ran, 2);

  JoinedThread neverStarted;
  EXPECT_TRUE(neverStarted.WaitForEnd(0));
}

}  // namespace
}  // namespace lumenhall
