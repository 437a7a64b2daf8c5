#include "upnp/net/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace lumenhall {
namespace {

TEST(EventLoopTest, StopBeforeRunEndsTheRun) {
  EventLoop* loop = CreateEventLoop();
  ASSERT_NE(loop, nullptr);
  ASSERT_NE(CreateTimerService(loop), nullptr);
  StopEventLoop(loop);
  StopEventLoop(loop);
  EXPECT_EQ(RunEventLoop(loop), 0);
}

TEST(EventLoopTest, StopFromAnotherThreadEndsARunningLoop) {
  EventLoop* loop = CreateEventLoop();
  ASSERT_NE(loop, nullptr);
  TimerService* timers = CreateTimerService(loop);
  std::promise<void> running;
  // The stop is asked for only once the loop demonstrably runs.
  ScheduleTimer(timers, 0, [&] { running.set_value(); });
  std::thread stopper([&] {
    running.get_future().wait();
    StopEventLoop(loop);
  });
  EXPECT_EQ(RunEventLoop(loop), 0);
  stopper.join();
}

TEST(EventLoopTest, StopRacingWithTheStartOfTheRun) {
  for (int round = 0; round < 50; ++round) {
    EventLoop* loop = CreateEventLoop();
    ASSERT_NE(loop, nullptr);
    std::thread stopper([loop] { StopEventLoop(loop); });
    EXPECT_EQ(RunEventLoop(loop), 0);
    stopper.join();
  }
}

TEST(EventLoopTest, NullHandlesDoNothing) {
  StopEventLoop(nullptr);
  EXPECT_EQ(RunEventLoop(nullptr), -1);
  EXPECT_EQ(CreateTimerService(nullptr), nullptr);
  EXPECT_FALSE(PostToEventLoop(nullptr, [] {}));
  EXPECT_EQ(ScheduleTimer(nullptr, 0, [] {}), kNoTimer);
}

TEST(EventLoopTest, TimersFireInDeadlineOrderAndCancelledOnesNever) {
  EventLoop* loop = CreateEventLoop();
  TimerService* timers = CreateTimerService(loop);
  std::vector<int> fired;
  ScheduleTimer(timers, 30, [&] { fired.push_back(3); });
  TimerId cancelled = ScheduleTimer(timers, 10, [&] { fired.push_back(99); });
  ScheduleTimer(timers, 0, [&] { fired.push_back(1); });
  ScheduleTimer(timers, 20, [&] {
    fired.push_back(2);
    ScheduleTimer(timers, 20, [&] {
      fired.push_back(4);
      StopEventLoop(loop);
    });
  });
  CancelTimer(timers, cancelled);
  CancelTimer(timers, cancelled);
  // Pending when the loop ends: never fires.
  ScheduleTimer(timers, 3600000, [&] { fired.push_back(100); });
  RunEventLoop(loop);
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3, 4}));
}

TEST(EventLoopTest, PostedTasksRunOnTheLoopThreadInOrderAndDrainAtStop) {
  EventLoop* loop = CreateEventLoop();
  std::vector<int> ran;
  std::thread::id loopThread;
  std::promise<void> started;
  ASSERT_TRUE(PostToEventLoop(loop, [&] {
    loopThread = std::this_thread::get_id();
    started.set_value();
  }));
  std::thread poster([&] {
    started.get_future().wait();
    for (int i = 0; i < 100; ++i) {
      PostToEventLoop(loop, [&ran, i] { ran.push_back(i); });
    }
    StopEventLoop(loop);
    // Queued after the stop but before the drain finished, or refused: never lost silently.
  });
  RunEventLoop(loop);
  poster.join();
  EXPECT_EQ(loopThread, std::this_thread::get_id());
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST(EventLoopTest, PostingToAFinishedLoopIsRefused) {
  EventLoop* loop = CreateEventLoop();
  StopEventLoop(loop);
  RunEventLoop(loop);
  // The handle is gone; the registry makes these harmless.
  EXPECT_FALSE(PostToEventLoop(loop, [] {}));
  StopEventLoop(loop);
}

// A loop freed by its run may leave its memory to the next loop; the old handle must not reach
// that new loop, whatever it is used for.
TEST(EventLoopTest, AStaleHandleNeverReachesALaterLoop) {
  EventLoop* stale = CreateEventLoop();
  ASSERT_NE(stale, nullptr);
  StopEventLoop(stale);
  ASSERT_EQ(RunEventLoop(stale), 0);

  EventLoop* loop = CreateEventLoop();
  ASSERT_NE(loop, nullptr);
  EXPECT_NE(loop, stale);
  StopEventLoop(stale);
  EXPECT_EQ(RunEventLoop(stale), -1);
  EXPECT_EQ(CreateTimerService(stale), nullptr);
  bool staleRan = false;
  EXPECT_FALSE(PostToEventLoop(stale, [&] { staleRan = true; }));

  // The new loop still runs its own work and ends only when its own handle is stopped.
  TimerService* timers = CreateTimerService(loop);
  ASSERT_NE(timers, nullptr);
  bool ran = false;
  ScheduleTimer(timers, 0, [&] {
    StopEventLoop(stale);
    ASSERT_TRUE(PostToEventLoop(loop, [&] {
      ran = true;
      StopEventLoop(loop);
    }));
  });
  EXPECT_EQ(RunEventLoop(loop), 0);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(staleRan);
}

TEST(EventLoopTest, ASecondRunOfTheSameLoopIsRefused) {
  EventLoop* loop = CreateEventLoop();
  TimerService* timers = CreateTimerService(loop);
  int32_t second = 0;
  ScheduleTimer(timers, 0, [&] {
    second = RunEventLoop(loop);
    StopEventLoop(loop);
  });
  EXPECT_EQ(RunEventLoop(loop), 0);
  EXPECT_EQ(second, -1);
}

}  // namespace
}  // namespace lumenhall
