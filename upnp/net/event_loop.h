// The control point stack's event loop: one thread runs it, and every socket, timer and HTTP
// transfer of the stack is driven from it, so every sink of the stack runs on that thread.
//
// Handles are opaque. A loop is created by CreateEventLoop, run by RunEventLoop on the thread
// that is to own it, and freed by that same RunEventLoop once StopEventLoop has been asked for.
// Everything attached to the loop (its timer services, control points, HTTP transfers) is freed
// with it. A loop handle is a number that is never given out twice, not an address: a stale
// handle never reaches a later loop, whatever memory that loop got.
#pragma once

#include <cstdint>
#include <functional>

namespace lumenhall {

class EventLoop;
class TimerService;

// A new loop, not yet running; null when its operating-system resources cannot be made.
// Any thread may create it; the thread that later calls RunEventLoop owns it.
EventLoop* CreateEventLoop();

// A timer service attached to `loop`; it lives and dies with the loop. Null for a null loop.
// Call before the run begins or on the loop's thread.
TimerService* CreateTimerService(EventLoop* loop);

// Runs the loop on the calling thread until StopEventLoop is asked for (before or during the
// run), then frees the loop and everything attached to it and returns 0. Requests still open
// at that point are completed with their "stopped" failure on this thread before it returns.
// A null or stale loop, or one whose run has already begun, returns -1 at once. The handle is
// invalid once this returns.
int32_t RunEventLoop(EventLoop* loop);

// Asks the loop to end and returns at once. Safe from any thread, before or during the run,
// any number of times; a null handle, or the handle of a loop whose run has already freed it,
// does nothing.
void StopEventLoop(EventLoop* loop);

// Queues `task` to run on the loop's thread, in posting order. Safe from any thread. Returns
// false (and drops the task) when the loop is null, gone or has finished draining its queue;
// tasks queued before the stop still run, during the run's shutdown, before the attachments
// are freed.
bool PostToEventLoop(EventLoop* loop, std::function<void()> task);

using TimerId = uint64_t;
constexpr TimerId kNoTimer = 0;

// Calls `task` once on the loop's thread after at least `delayMs` milliseconds. Loop thread
// only (or before the run). Returns kNoTimer for a null service. Timers still pending when
// the loop ends never fire.
TimerId ScheduleTimer(TimerService* timers, uint32_t delayMs, std::function<void()> task);

// Cancels a pending timer; an unknown, fired or cancelled id does nothing. Loop thread only.
void CancelTimer(TimerService* timers, TimerId id);

}  // namespace lumenhall
