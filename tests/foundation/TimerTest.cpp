// The interval timer: its tick rate, Signal, changes made inside and outside
// OnTimer, errors of OnTimer, destruction while enabled, and Synchronized
// ticks that wait for the main thread's queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/HalvernTimer.h"

namespace {

using std::chrono::milliseconds;

// The upper bound, in milliseconds, for waits that should end much sooner.
constexpr uint32_t kLongWait = 10000;
constexpr uint32_t kMinute = 60000;  // an interval that never ends inside a test

// Records the ticks of a timer: how many, and on which threads.
class TTickLog {
 public:
  // Appends this thread's id under the lock and wakes any WaitForCount.
  void Record() {
    std::lock_guard<std::mutex> guard(FLock);
    FThreads.push_back(std::this_thread::get_id());
    FChanged.notify_all();
  }
  int Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int>(FThreads.size());
  }
  // Waits until at least `count` ticks came (or about kLongWait passed).
  bool WaitForCount(int count) const {
    std::unique_lock<std::mutex> lock(FLock);
    // wait_for with a predicate re-checks the count after each wake-up and returns the predicate's
    // value. False means the limit ran out with fewer ticks.
    return FChanged.wait_for(lock, milliseconds(kLongWait),
                             [&] { return static_cast<int>(FThreads.size()) >= count; });
  }
  std::set<std::thread::id> Threads() const {
    std::lock_guard<std::mutex> guard(FLock);
    return {FThreads.begin(), FThreads.end()};
  }

 private:
  // The lock is mutable so that the const readers can lock and wait on it.
  mutable std::mutex FLock;
  mutable std::condition_variable FChanged;
  // Holds one entry per tick, in order.
  std::vector<std::thread::id> FThreads;
};

// A timer whose ticks run on its own thread.
std::unique_ptr<THalvernTimer> ThreadTimer(uint32_t interval) {
  auto timer = std::make_unique<THalvernTimer>();
  // Not synchronized, so OnTimer runs on the timer's own thread and needs no queue serving.
  timer->SetSynchronized(false);
  timer->SetInterval(interval);
  return timer;
}

// Serves the main thread's queue until `condition` holds or about kLongWait passes.
bool ServeUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(kLongWait);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    THalvernSynchronizer::ProcessPending(10);
  }
  return true;
}

// --- ticking ---------------------------------------------------------------------

TEST(TimerLoop, StartsDisabledWithTheDocumentedDefaults) {
  THalvernTimer timer;
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  // Synchronized by default, so OnTimer only runs when the main thread's queue is served.
  EXPECT_TRUE(timer.Synchronized());
  EXPECT_EQ(timer.ThreadPriority(), tpNormal);
  EXPECT_FALSE(timer.OnTimer());
}

TEST(TimerLoop, FiftyMillisecondIntervalFiresAboutTwentyTimesASecond) {
  TTickLog ticks;
  auto timer = ThreadTimer(50);
  timer->SetOnTimer([&](THalvernObject* sender) {
    // The sender argument is the timer itself.
    EXPECT_EQ(sender, timer.get());
    ticks.Record();
  });
  timer->SetEnabled(true);
  std::this_thread::sleep_for(milliseconds(1000));
  timer->SetEnabled(false);
  const int count = ticks.Count();
  // 1000 ms at 50 ms gives about 20 ticks. The bounds of 5 and 40 leave room for slow scheduling.
  EXPECT_GE(count, 5);
  EXPECT_LE(count, 40);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(ticks.Count(), count) << "disabling stopped the thread";
}

TEST(TimerLoop, IntervalZeroFiresWithoutPause) {
  TTickLog ticks;
  auto timer = ThreadTimer(0);
  timer->SetOnTimer([&](THalvernObject*) { ticks.Record(); });
  timer->SetEnabled(true);
  // With interval 0, 200 ticks must come within kLongWait.
  EXPECT_TRUE(ticks.WaitForCount(200));
}

TEST(TimerLoop, SignalFiresATickAtOnce) {
  TTickLog ticks;
  auto timer = ThreadTimer(kMinute);
  timer->SetOnTimer([&](THalvernObject*) { ticks.Record(); });
  timer->Signal();  // disabled: nothing to wake
  timer->SetEnabled(true);
  // Enabled with a one-minute interval, no tick is due yet.
  EXPECT_EQ(ticks.Count(), 0);
  // Signal ends the current wait early, and each call gives one more tick.
  timer->Signal();
  EXPECT_TRUE(ticks.WaitForCount(1));
  timer->Signal();
  EXPECT_TRUE(ticks.WaitForCount(2));
}

// --- changes -----------------------------------------------------------------------

TEST(TimerChange, IntervalSetInsideOnTimerAppliesToTheNextWaitOfTheSameThread) {
  TTickLog ticks;
  auto timer = ThreadTimer(kMinute);
  timer->SetOnTimer([&](THalvernObject*) {
    ticks.Record();
    // Set on the timer thread from inside OnTimer. The thread keeps running and uses 10 ms for its
    // next wait instead of the minute.
    timer->SetInterval(10);
  });
  timer->SetEnabled(true);
  // The one-minute interval would not end inside the test, so Signal starts the first tick.
  timer->Signal();
  EXPECT_TRUE(ticks.WaitForCount(5)) << "ticks come without another Signal";
  EXPECT_EQ(timer->Interval(), 10u);
  EXPECT_EQ(ticks.Threads().size(), 1u) << "the thread was not restarted";
}

TEST(TimerChange, IntervalSetOutsideOnTimerRestartsTheWait) {
  TTickLog ticks;
  auto timer = ThreadTimer(kMinute);
  timer->SetOnTimer([&](THalvernObject*) { ticks.Record(); });
  timer->SetEnabled(true);
  timer->SetInterval(10);  // the old thread was waiting for a minute
  EXPECT_TRUE(ticks.WaitForCount(3));
}

TEST(TimerChange, EnabledSetFalseInsideOnTimerStopsTheTicks) {
  TTickLog ticks;
  auto timer = ThreadTimer(5);
  timer->SetOnTimer([&](THalvernObject*) {
    ticks.Record();
    // Disables from inside the third tick, which Record has already counted.
    if (ticks.Count() == 3) timer->SetEnabled(false);
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(ticks.WaitForCount(3));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(timer->Enabled());
  EXPECT_EQ(ticks.Count(), 3);
  timer->SetEnabled(true);
  // Enabled again, the timer must reach 6 ticks, that is 3 more.
  EXPECT_TRUE(ticks.WaitForCount(6)) << "enabled again from outside";
}

TEST(TimerChange, EnabledToggledInsideOnTimerKeepsTheThreadTicking) {
  TTickLog ticks;
  auto timer = ThreadTimer(5);
  timer->SetOnTimer([&](THalvernObject*) {
    ticks.Record();
    // Disabling and enabling inside OnTimer leaves the same thread running, so all ticks share one
    // thread id.
    timer->SetEnabled(false);
    timer->SetEnabled(true);
  });
  timer->SetEnabled(true);
  EXPECT_TRUE(ticks.WaitForCount(5));
  EXPECT_EQ(ticks.Threads().size(), 1u);
}

TEST(TimerChange, ThreadPriorityIsIgnoredInsideOnTimer) {
  TTickLog ticks;
  auto timer = ThreadTimer(kMinute);
  timer->SetOnTimer([&](THalvernObject*) {
    // A priority set inside OnTimer does not take. A priority set outside it, as below, does.
    timer->SetThreadPriority(tpHighest);
    ticks.Record();
  });
  timer->SetEnabled(true);
  timer->Signal();
  ASSERT_TRUE(ticks.WaitForCount(1));
  timer->SetEnabled(false);
  EXPECT_EQ(timer->ThreadPriority(), tpNormal);
  timer->SetThreadPriority(tpLower);
  EXPECT_EQ(timer->ThreadPriority(), tpLower);
}

TEST(TimerChange, DisablingFromAnotherThreadWaitsForARunningOnTimer) {
  THalvernEvent entered(true, false);
  THalvernEvent release(true, false);
  std::atomic<bool> on_timer_done{false};
  auto timer = ThreadTimer(kMinute);
  timer->SetOnTimer([&](THalvernObject*) {
    entered.SetEvent();
    release.WaitFor(kLongWait);
    on_timer_done = true;
  });
  timer->SetEnabled(true);
  timer->Signal();
  ASSERT_EQ(entered.WaitFor(kLongWait), wrSignaled);
  bool done_when_disabled = false;
  std::thread disabler([&] {
    // SetEnabled(false) from another thread blocks until the running OnTimer returns.
    // `done_when_disabled` is true only if it did.
    timer->SetEnabled(false);
    done_when_disabled = on_timer_done;
  });
  // The 50 ms give the disabler time to block in SetEnabled before OnTimer is released.
  std::this_thread::sleep_for(milliseconds(50));
  release.SetEvent();
  disabler.join();
  EXPECT_TRUE(done_when_disabled);
}

// --- errors and lifetime -------------------------------------------------------------

TEST(TimerLifecycle, ErrorInOnTimerEndsTheThreadUntilEnabledAgain) {
  TTickLog ticks;
  auto timer = ThreadTimer(5);
  timer->SetOnTimer([&](THalvernObject*) {
    ticks.Record();
    // The first tick throws. That ends the thread, yet Enabled stays true.
    if (ticks.Count() == 1) throw EHalvernException("Fehler im Zeitgeber");
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(ticks.WaitForCount(1));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(ticks.Count(), 1);
  EXPECT_TRUE(timer->Enabled());
  timer->SetEnabled(true);  // no change: still no thread
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(ticks.Count(), 1);
  timer->SetEnabled(false);
  // Going from false to true starts a new thread, and ticks resume.
  timer->SetEnabled(true);
  EXPECT_TRUE(ticks.WaitForCount(3));
}

TEST(TimerLifecycle, DestroyingAnEnabledTimerWaitsForItsThread) {
  THalvernEvent entered(true, false);
  THalvernEvent release(true, false);
  std::atomic<bool> on_timer_done{false};
  auto timer = ThreadTimer(kMinute);
  timer->SetOnTimer([&](THalvernObject*) {
    entered.SetEvent();
    release.WaitFor(kLongWait);
    on_timer_done = true;
  });
  timer->SetEnabled(true);
  timer->Signal();
  ASSERT_EQ(entered.WaitFor(kLongWait), wrSignaled);
  bool done_when_destroyed = false;
  std::thread destroyer([&] {
    // Destroying the timer while OnTimer runs blocks until OnTimer returns.
    timer.reset();
    done_when_destroyed = on_timer_done;
  });
  std::this_thread::sleep_for(milliseconds(50));
  release.SetEvent();
  destroyer.join();
  EXPECT_TRUE(done_when_destroyed);
}

// --- synchronized ticks ----------------------------------------------------------------

TEST(TimerSynchronized, TicksRunOnTheMainThreadOnlyWhenTheQueueIsServed) {
  TTickLog ticks;
  auto timer = std::make_unique<THalvernTimer>();
  // Left synchronized by default, so each tick waits in the main thread's queue.
  timer->SetInterval(5);
  timer->SetOnTimer([&](THalvernObject*) { ticks.Record(); });
  timer->SetEnabled(true);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(ticks.Count(), 0) << "nobody served the queue";
  EXPECT_TRUE(ServeUntil([&] { return ticks.Count() >= 3; }));
  // Every tick ran on the main thread.
  EXPECT_EQ(ticks.Threads(), std::set<std::thread::id>{std::this_thread::get_id()});
  // The thread is most likely waiting with a queued tick now: destroying the
  // timer must neither block nor run that tick.
  const int count = ticks.Count();
  timer.reset();
  EXPECT_EQ(ticks.Count(), count);
}

TEST(TimerSynchronized, SynchronizedSetFalseInsideOnTimerMovesLaterTicksToTheTimerThread) {
  TTickLog ticks;
  THalvernTimer timer;
  timer.SetInterval(5);
  timer.SetOnTimer([&](THalvernObject*) {
    ticks.Record();
    // Switched off inside the first, served tick, so later ticks run on the timer thread without
    // serving.
    timer.SetSynchronized(false);
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(ServeUntil([&] { return ticks.Count() >= 1; }));
  EXPECT_TRUE(ticks.WaitForCount(4)) << "later ticks need no serving";
  EXPECT_FALSE(timer.Synchronized());
  EXPECT_EQ(ticks.Threads().size(), 2u) << "the main thread, then the timer thread";
  timer.SetEnabled(false);
}

TEST(TimerSynchronized, SynchronizeIsDirectWithoutThreadAndQueuedWithOne) {
  THalvernTimer timer;
  timer.SetInterval(kMinute);
  std::thread::id ran_on;
  std::thread::id caller;
  std::thread direct([&] {
    caller = std::this_thread::get_id();
    // With the timer disabled there is no thread, so Synchronize runs the method on the calling
    // thread.
    timer.Synchronize([&] { ran_on = std::this_thread::get_id(); });
  });
  direct.join();
  EXPECT_EQ(ran_on, caller) << "no thread: a direct call";

  timer.SetEnabled(true);
  std::atomic<bool> ran{false};
  std::thread queued([&] {
    // Once the timer is enabled, the call is queued for the main thread, and the calling thread
    // waits until it is served.
    timer.Synchronize([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  EXPECT_TRUE(ServeUntil([&] { return ran.load(); }));
  queued.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
