// Locks and wait objects: re-entrancy, time-outs, abort events, reset modes,
// semaphore counts, abandoned mutexes, named objects and the readers/writer lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"

namespace {

// An upper bound for waits that should end long before it.
constexpr uint32_t kLongWait = 10000;

// Runs `body` on a new thread and returns its result once that thread is joined, so a test can see
// how a lock behaves for a thread that is not its owner. The lambda captures `result` by
// reference, and `result` is only read after join returns. The result type must be
// default-constructible.
template <class TFunction>
auto OnOtherThread(TFunction body) {
  decltype(body()) result{};
  std::thread thread([&] { result = body(); });
  thread.join();
  return result;
}

// Polls `condition` until it holds or about kLongWait passes.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWait);
  while (!condition()) {
    // A condition that already holds returns true without any sleep, and one that never holds ends
    // in false a little after the deadline.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Returns the ErrorCode of a TError thrown by `body`, or 0 when `body` returns normally.
// Exceptions of other types pass through to the test. A thrown error whose code is 0 therefore
// looks the same as no error.
template <class TError, class TFunction>
uint32_t ErrorCodeOf(TFunction body) {
  try {
    body();
  } catch (const TError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// --- critical section ----------------------------------------------------------

TEST(SyncCriticalSection, TryEnterFromAnotherThreadFailsWhileHeldAndSucceedsAfter) {
  THalvernCriticalSection section;
  // While this thread holds the section, TryEnter from another thread returns false. After Leave,
  // the same probe succeeds and leaves again, so the probe never keeps the section held.
  section.Enter();
  EXPECT_FALSE(OnOtherThread([&] { return section.TryEnter(); }));
  section.Leave();
  EXPECT_TRUE(OnOtherThread([&] {
    const bool entered = section.TryEnter();
    if (entered) section.Leave();
    return entered;
  }));
}

TEST(SyncCriticalSection, OwnerReentersAndMustLeaveAsOftenAsItEntered) {
  THalvernCriticalSection section;
  // Entering a section this thread holds is what is checked here, and the
  // compiler's lock analysis knows no re-entrant locks: it is off for these lines.
  [&]() HALVERN_NO_THREAD_SAFETY_ANALYSIS {
    section.Enter();
    // TryEnter by the owner succeeds and counts as one more entry. That makes three entries here,
    // so it takes three Leaves before another thread can get in.
    EXPECT_TRUE(section.TryEnter());
    section.Enter();
    section.Leave();
    section.Leave();
    // Three entries minus two Leaves leaves one entry still held.
    EXPECT_FALSE(OnOtherThread([&] { return section.TryEnter(); })) << "still entered once";
    section.Leave();
  }();
  EXPECT_TRUE(OnOtherThread([&] {
    const bool entered = section.TryEnter();
    if (entered) section.Leave();
    return entered;
  }));
}

TEST(SyncCriticalSection, SerialisesThreads) {
  THalvernCriticalSection section;
  int counter = 0;  // deliberately not atomic
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        // std::lock_guard only needs lock() and unlock(), so the section must offer both.
        std::lock_guard<THalvernCriticalSection> guard(section);
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads times 5000 increments gives 20000. An update lost while two threads were inside
  // at once would leave fewer.
  EXPECT_EQ(counter, 20000);
}

// --- event ---------------------------------------------------------------------

TEST(SyncEvent, WaitForZeroOnUnsetEventTimesOutAndAbortEventAborts) {
  for (const bool manual_reset : {false, true}) {
    SCOPED_TRACE(manual_reset ? "manual reset" : "auto reset");
    // With a zero time-out, both reset modes behave alike: the call returns at once.
    THalvernEvent event(manual_reset, false);
    THalvernEvent abort(true, false);
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
    EXPECT_EQ(event.WaitFor(0, abort), wrTimeout);
    abort.SetEvent();
    // A set abort event ends the wait with wrAborted even though the time-out is 0.
    EXPECT_EQ(event.WaitFor(0, abort), wrAborted);
    event.SetEvent();
    // `abort` is manual reset, so it stays set across the abort wait and this one. Here both
    // objects are set.
    EXPECT_EQ(event.WaitFor(0, abort), wrSignaled) << "the event itself comes first";
  }
}

TEST(SyncEvent, BlockedWaitEndsWithTheObjectThatIsSet) {
  struct TCase {
    bool SetAbort;
    THalvernWaitResult Expected;
  };
  for (const TCase& c : {TCase{false, wrSignaled}, TCase{true, wrAborted}}) {
    THalvernEvent event(false, false);
    THalvernEvent abort(false, false);
    THalvernWaitResult result = wrTimeout;
    // An auto-reset event stays set until some wait takes it. So the result is the same whether
    // SetEvent runs before the waiter blocks or after.
    std::thread waiter([&] { result = event.WaitFor(kHalvernInfinite, abort); });
    (c.SetAbort ? abort : event).SetEvent();
    waiter.join();
    EXPECT_EQ(result, c.Expected);
    // The auto-reset object that ended the wait was consumed by it.
    EXPECT_EQ(event.WaitFor(0, abort), wrTimeout);
  }
}

TEST(SyncEvent, AutoResetReleasesOneWaiterManualResetReleasesAll) {
  struct TCase {
    bool ManualReset;
    int ExpectedSignaled;
    THalvernWaitResult AfterwardsWaitForZero;
  };
  // There are three waiters, each with a 500 ms limit. Auto reset lets one through and resets, so
  // the other two time out and the event is unset afterwards. Manual reset stays set, so all three
  // pass and a later zero wait still sees it set. Neither count depends on whether a waiter was
  // already blocked when SetEvent ran.
  for (const TCase& c : {TCase{false, 1, wrTimeout}, TCase{true, 3, wrSignaled}}) {
    SCOPED_TRACE(c.ManualReset ? "manual reset" : "auto reset");
    THalvernEvent event(c.ManualReset, false);
    std::atomic<int> signaled{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.emplace_back([&] {
        // A waiter that times out after 500 ms is not counted as released.
        if (event.WaitFor(500) == wrSignaled) ++signaled;
      });
    }
    event.SetEvent();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(signaled, c.ExpectedSignaled);
    EXPECT_EQ(event.WaitFor(0), c.AfterwardsWaitForZero);
  }
}

TEST(SyncEvent, ResetEventUnsetsAManualResetEvent) {
  // Created manual reset and already set, so zero waits do not consume it; only ResetEvent clears
  // it.
  THalvernEvent event(true, true);
  EXPECT_EQ(event.WaitFor(0), wrSignaled);
  EXPECT_EQ(event.WaitFor(0), wrSignaled);
  event.ResetEvent();
  EXPECT_EQ(event.WaitFor(0), wrTimeout);
}

TEST(SyncEvent, PulseReleasesAWaitingThreadAndLeavesTheEventUnset) {
  for (const bool manual_reset : {false, true}) {
    SCOPED_TRACE(manual_reset ? "manual reset" : "auto reset");
    THalvernEvent event(manual_reset, false);
    event.PulseEvent();  // nobody waits: lost
    EXPECT_EQ(event.WaitFor(0), wrTimeout);

    // `done` tells the pulsing loop below when to stop.
    std::atomic<bool> done{false};
    THalvernWaitResult result = wrTimeout;
    std::thread waiter([&] {
      result = event.WaitFor(kLongWait);
      done = true;
    });
    // The pulse reaches the waiter only once it waits; pulse until it has.
    EXPECT_TRUE(Eventually([&] {
      // Each pass pulses once. A pulse sent before the waiter blocks is lost, like the first one
      // above, so the loop repeats with Eventually's 1 ms pause until the waiter reports it woke.
      event.PulseEvent();
      return done.load();
    }));
    waiter.join();
    EXPECT_EQ(result, wrSignaled);
    // After a pulse the event is unset in both modes, unlike SetEvent on a manual-reset event.
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
  }
}

TEST(SyncEvent, EventsOfOneNameShareOneState) {
  THalvernEvent first(true, false, "SyncEvent.Shared");
  THalvernEvent second(false, true, "SyncEvent.Shared");  // opens: mode and state are the first's
  // Both objects refer to the one system object under the shared name, so they have the same
  // handle.
  EXPECT_EQ(first.Handle(), second.Handle());
  EXPECT_EQ(second.WaitFor(0), wrTimeout);
  first.SetEvent();
  EXPECT_EQ(second.WaitFor(0), wrSignaled);
  EXPECT_EQ(second.WaitFor(0), wrSignaled) << "manual reset, as created";
  THalvernEvent unnamed(true, false);
  // An unnamed event is never joined with a named one.
  EXPECT_NE(unnamed.Handle(), first.Handle());
}

TEST(SyncEvent, NameIsFreeAgainAfterItsLastObjectIsGone) {
  { THalvernEvent gone(true, true, "SyncEvent.Reused"); }
  // Once `gone` is destroyed, the name no longer refers to an existing object. So `fresh` creates
  // a new, unset object instead of opening the set one.
  THalvernEvent fresh(true, false, "SyncEvent.Reused");
  EXPECT_EQ(fresh.WaitFor(0), wrTimeout);
}

TEST(SyncEvent, NameHeldByAnotherKindFailsAtTheFirstWait) {
  THalvernSemaphore semaphore(1, 1, "SyncEvent.Taken");
  // The name already belongs to a semaphore, so the event cannot be created. The failure is not
  // thrown by the constructor; it leaves a null handle.
  THalvernEvent event(true, true, "SyncEvent.Taken");
  EXPECT_EQ(event.Handle(), nullptr);
  event.SetEvent();  // ignored on a failed object
  try {
    // The failed creation surfaces at the wait as EHalvernEventError with code 6. Its message
    // starts with the fixed text checked below.
    event.WaitFor(0);
    FAIL() << "the wait should fail";
  } catch (const EHalvernEventError& error) {
    EXPECT_EQ(error.ErrorCode(), 6u);
    EXPECT_EQ(std::string(error.what()).rfind("Systemfehler (Fehlercode: 6).\r\n", 0), 0u);
  }
  THalvernEvent abort(true, true);
  // `abort` itself is valid and already set, yet the wait raises instead of returning wrSignaled.
  // The failed object passed as its abort argument is checked first.
  EXPECT_EQ(ErrorCodeOf<EHalvernEventError>([&] { abort.WaitFor(0, event); }), 6u)
      << "a failed abort event fails the wait too";
  EXPECT_EQ(semaphore.Aquire(0), wrSignaled) << "the semaphore is untouched";
}

// --- semaphore -----------------------------------------------------------------

TEST(SyncSemaphore, CountsUnitsAndReleaseReturnsThePreviousCount) {
  // The semaphore starts with 2 units and allows at most 3.
  THalvernSemaphore semaphore(2, 3);
  EXPECT_EQ(semaphore.MaxCount(), 3);
  EXPECT_EQ(semaphore.Aquire(0), wrSignaled);
  EXPECT_EQ(semaphore.Aquire(0), wrSignaled);
  // Both units are taken, so the count is 0.
  EXPECT_EQ(semaphore.Aquire(0), wrTimeout);
  // Release returns the count before the release: 0 here. The next Release(2) returns 1 and leaves
  // the count at 3.
  EXPECT_EQ(semaphore.Release(1), 0);
  EXPECT_EQ(semaphore.Release(2), 1);
  // Full: one more unit would pass the maximum, and nothing is released.
  EXPECT_EQ(ErrorCodeOf<EHalvernSemaphoreError>([&] { semaphore.Release(1); }), 298u);
  // Releasing zero units is refused with code 87 instead of doing nothing.
  EXPECT_EQ(ErrorCodeOf<EHalvernSemaphoreError>([&] { semaphore.Release(0); }), 87u);
  // The count is 3 from the releases above, and the two failed releases added nothing. So exactly
  // three zero waits succeed and the fourth times out.
  for (int unit = 0; unit < 3; ++unit) EXPECT_EQ(semaphore.Aquire(0), wrSignaled);
  EXPECT_EQ(semaphore.Aquire(0), wrTimeout);
}

TEST(SyncSemaphore, InvalidCountsFailAtTheFirstWait) {
  struct TCase {
    int32_t Initial;
    int32_t Max;
  };
  // The four cases are a negative initial count, an initial count above the maximum, a maximum of
  // 0 and a negative maximum. Each leaves a null handle, and both Aquire and Release then report
  // code 6.
  for (const TCase& c : {TCase{-1, 2}, TCase{3, 2}, TCase{0, 0}, TCase{0, -1}}) {
    SCOPED_TRACE(std::to_string(c.Initial) + "/" + std::to_string(c.Max));
    THalvernSemaphore semaphore(c.Initial, c.Max);
    EXPECT_EQ(semaphore.Handle(), nullptr);
    EXPECT_EQ(ErrorCodeOf<EHalvernSemaphoreError>([&] { semaphore.Aquire(0); }), 6u);
    EXPECT_EQ(ErrorCodeOf<EHalvernSemaphoreError>([&] { semaphore.Release(1); }), 6u);
  }
}

TEST(SyncSemaphore, AbortEventEndsTheWait) {
  THalvernSemaphore semaphore(0, 1);
  THalvernEvent abort(true, false);
  THalvernWaitResult result = wrTimeout;
  // With a count of 0, only the abort can end this wait. Because the abort event is manual reset,
  // setting it before or after the waiter blocks gives the same result.
  std::thread waiter([&] { result = semaphore.Aquire(kHalvernInfinite, abort); });
  abort.SetEvent();
  waiter.join();
  EXPECT_EQ(result, wrAborted);
  // The abort event stays set, so a later wait is aborted at once, even with time-out 0.
  EXPECT_EQ(semaphore.Aquire(0, abort), wrAborted);
}

TEST(SyncSemaphore, ReleaseHandsTheUnitToABlockedWaiter) {
  THalvernSemaphore semaphore(0, 2);
  THalvernWaitResult result = wrTimeout;
  std::thread waiter([&] { result = semaphore.Aquire(kHalvernInfinite); });
  // Release returns 0, the count before it. The waiter takes the unit whether it blocked before
  // the release or started after, so the count ends at 0 again.
  EXPECT_EQ(semaphore.Release(1), 0);
  waiter.join();
  EXPECT_EQ(result, wrSignaled);
  EXPECT_EQ(semaphore.Aquire(0), wrTimeout) << "the waiter took the unit";
}

// --- mutex ---------------------------------------------------------------------

TEST(SyncMutex, OwnerReentersAndOthersWaitUntilTheLastRelease) {
  THalvernMutex mutex;
  // Probes from another thread with time-out 0 and gives back any ownership it gets, so the probe
  // never changes the state the main thread checks.
  auto other_takes = [&] {
    return OnOtherThread([&] {
      const THalvernWaitResult result = mutex.Aquire(0);
      if (result == wrSignaled) mutex.Release();
      return result;
    });
  };
  EXPECT_EQ(mutex.Aquire(0), wrSignaled);
  // The owner's second Aquire succeeds at once despite the long limit. This is a re-entry, and the
  // mutex now holds two claims.
  EXPECT_EQ(mutex.Aquire(kLongWait), wrSignaled);
  EXPECT_EQ(other_takes(), wrTimeout);
  mutex.Release();
  // One Release leaves one claim, so others still time out. Only the second Release frees the
  // mutex.
  EXPECT_EQ(other_takes(), wrTimeout);
  mutex.Release();
  EXPECT_EQ(other_takes(), wrSignaled);
}

TEST(SyncMutex, ReleaseByAThreadThatDoesNotOwnItRaises) {
  THalvernMutex mutex;
  // Releasing a mutex that nobody owns raises EHalvernMutexError with code 288.
  EXPECT_EQ(ErrorCodeOf<EHalvernMutexError>([&] { mutex.Release(); }), 288u);
  ASSERT_EQ(mutex.Aquire(0), wrSignaled);
  // A non-owner gets the same code while the main thread holds the mutex. The main thread still
  // owns it afterwards and releases it.
  EXPECT_EQ(
      OnOtherThread([&] { return ErrorCodeOf<EHalvernMutexError>([&] { mutex.Release(); }); }),
      288u);
  mutex.Release();
}

TEST(SyncMutex, InitialOwnerHoldsANewMutex) {
  THalvernMutex mutex(true, "");
  // The constructing thread owns the new mutex, so another thread times out until that owner
  // releases it.
  EXPECT_EQ(OnOtherThread([&] { return mutex.Aquire(0); }), wrTimeout);
  mutex.Release();
  EXPECT_EQ(OnOtherThread([&] {
              const THalvernWaitResult result = mutex.Aquire(0);
              mutex.Release();
              return result;
            }),
            wrSignaled);
}

TEST(SyncMutex, OwnerThreadEndingWhileHoldingItAbandonsIt) {
  THalvernMutex mutex;
  // OnOtherThread joins the thread, so by the next line the owner has ended.
  EXPECT_EQ(OnOtherThread([&] { return mutex.Aquire(0); }), wrSignaled);  // ends holding it
  // This Aquire gets ownership but reports wrAbandoned instead of wrSignaled.
  EXPECT_EQ(mutex.Aquire(0), wrAbandoned);
  EXPECT_EQ(OnOtherThread([&] { return mutex.Aquire(0); }), wrTimeout) << "now owned by us";
  mutex.Release();
  EXPECT_EQ(OnOtherThread([&] {
              const THalvernWaitResult result = mutex.Aquire(0);
              mutex.Release();
              return result;
            }),
            wrSignaled)
      << "abandonment is reported once";
}

TEST(SyncMutex, BlockedWaiterReceivesTheAbandonedMutex) {
  THalvernMutex mutex;
  THalvernEvent held(true, false);
  THalvernEvent finish(true, false);
  std::thread owner([&] {
    mutex.Aquire(0);
    mutex.Aquire(0);  // twice: the whole claim is abandoned
    // `held` is set only after the owner holds the mutex. This ensures the waiter cannot get it
    // before it is abandoned.
    held.SetEvent();
    finish.WaitFor(kLongWait);
  });
  ASSERT_EQ(held.WaitFor(kLongWait), wrSignaled);
  THalvernWaitResult result = wrTimeout;
  std::thread waiter([&] {
    result = mutex.Aquire(kLongWait);
    // The waiter holds one claim, not the owner's two, so this single Release frees the mutex.
    mutex.Release();
  });
  finish.SetEvent();
  owner.join();
  waiter.join();
  EXPECT_EQ(result, wrAbandoned);
  // Only the waiter was told about the abandonment; a later take is plainly signaled.
  EXPECT_EQ(mutex.Aquire(0), wrSignaled);
  mutex.Release();
}

TEST(SyncMutex, SerialisesThreads) {
  THalvernMutex mutex;
  int counter = 0;  // deliberately not atomic
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        // An ASSERT inside the thread lambda only returns from the lambda. A failure ends that
        // thread's loop early, and the count check below then fails as well.
        ASSERT_EQ(mutex.Aquire(kHalvernInfinite), wrSignaled);
        ++counter;
        mutex.Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads times 1000 increments.
  EXPECT_EQ(counter, 4000);
}

TEST(SyncMutex, MutexesOfOneNameShareOwnership) {
  THalvernMutex first("SyncMutex.Shared");
  THalvernMutex second(true, "SyncMutex.Shared");  // opens: the initial owner flag is ignored
  EXPECT_EQ(first.Handle(), second.Handle());
  // Nobody owns the named mutex yet, although `second` asked for ownership, so another thread can
  // take it and give it back.
  EXPECT_EQ(OnOtherThread([&] {
              const THalvernWaitResult result = first.Aquire(0);
              if (result == wrSignaled) first.Release();
              return result;
            }),
            wrSignaled);
  ASSERT_EQ(first.Aquire(0), wrSignaled);
  // The main thread owns the mutex through `first`, so a probe through `second` times out. Both
  // objects share one ownership.
  EXPECT_EQ(OnOtherThread([&] { return second.Aquire(0); }), wrTimeout);
  second.Release();  // the same mutex, so the owner may release it through either object
}

// --- read/write mutex ------------------------------------------------------------

// Whether a new reader is kept out now; a reader that gets in leaves at once.
bool ReadersKeptOut(THalvernReadWriteMutex& lock) {
  // This is a zero-time-out read. On success it ends the read at once, so the probe leaves the
  // reader count as it was.
  if (lock.BeginRead(0) == wrTimeout) return true;
  lock.EndRead();
  return false;
}

TEST(SyncReadWriteMutex, FourReadersBlockAWriterUntilAllFourHaveLeft) {
  // Allows up to four readers at once.
  THalvernReadWriteMutex lock(4);
  EXPECT_EQ(lock.MaxReaderCount(), 4);
  // `leave` starts empty with room for four units. Each Release(1) lets one reader end its read.
  THalvernSemaphore leave(0, 4);
  std::atomic<int> admitted{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      if (lock.BeginRead(kLongWait) != wrSignaled) return;
      ++admitted;
      // Each admitted reader holds its read until the test releases one unit of `leave`.
      leave.Aquire(kLongWait);
      lock.EndRead();
    });
  }
  ASSERT_TRUE(Eventually([&] { return admitted == 4; })) << "four readers at once";
  EXPECT_TRUE(ReadersKeptOut(lock)) << "no fifth reader";

  std::atomic<bool> writing{false};
  THalvernWaitResult write_result = wrTimeout;
  std::thread writer([&] {
    // BeginWrite blocks while any reader is still inside.
    write_result = lock.BeginWrite(kHalvernInfinite);
    writing = true;
  });
  for (int reader = 0; reader < 3; ++reader) {
    leave.Release(1);
    // The writer takes the unit that reader left, so new readers stay out.
    EXPECT_TRUE(Eventually([&] { return ReadersKeptOut(lock); }));
    // After one, two and three of the four readers have left, the writer still waits, because it
    // needs every unit.
    EXPECT_FALSE(writing) << "after " << reader + 1 << " readers left";
  }
  // The last reader leaves, the writer holds all four units, and BeginWrite returns.
  leave.Release(1);
  writer.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(write_result, wrSignaled);
  EXPECT_TRUE(ReadersKeptOut(lock)) << "while writing";

  lock.EndWrite();
  // EndWrite gives all four units back: four new reads succeed and a fifth times out.
  for (int reader = 0; reader < 4; ++reader) EXPECT_EQ(lock.BeginRead(0), wrSignaled);
  EXPECT_EQ(lock.BeginRead(0), wrTimeout);
}

TEST(SyncReadWriteMutex, TimeOutOnlyAppliesToTheWaitForACompetingWriter) {
  THalvernReadWriteMutex lock(2);
  ASSERT_EQ(lock.BeginRead(0), wrSignaled);
  THalvernWaitResult first_result = wrTimeout;
  std::thread first_writer([&] { first_result = lock.BeginWrite(kHalvernInfinite); });
  // Once readers are kept out, the first writer holds the writers' mutex and waits for our read.
  ASSERT_TRUE(Eventually([&] { return ReadersKeptOut(lock); }));
  // The first writer holds the writers' mutex, so a second writer with time-out 0 gets wrTimeout
  // there.
  EXPECT_EQ(lock.BeginWrite(0), wrTimeout);
  lock.EndRead();
  first_writer.join();
  EXPECT_EQ(first_result, wrSignaled);

  // The mutex is free again, so a second writer gets past its time-out of 0
  // and then waits without limit until the first one ends.
  std::atomic<bool> second_writing{false};
  THalvernWaitResult second_result = wrTimeout;
  std::thread second_writer([&] {
    second_result = lock.BeginWrite(0);
    second_writing = true;
  });
  // If the time-out of 0 also covered the wait for the units, BeginWrite would have returned
  // wrTimeout during this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_writing);
  lock.EndWrite();
  second_writer.join();
  EXPECT_EQ(second_result, wrSignaled);
  // The second writer now writes, and after its EndWrite readers get in again.
  EXPECT_TRUE(ReadersKeptOut(lock));
  lock.EndWrite();
  EXPECT_FALSE(ReadersKeptOut(lock));
}

TEST(SyncReadWriteMutex, UnnamedLocksAreIndependentNamedOnesShared) {
  THalvernReadWriteMutex unnamed_one(1);
  THalvernReadWriteMutex unnamed_two(1);
  ASSERT_EQ(unnamed_one.BeginWrite(0), wrSignaled);
  // Each unnamed lock has its own objects, so a writer in one does not keep readers out of the
  // other.
  EXPECT_EQ(unnamed_two.BeginRead(0), wrSignaled);
  unnamed_two.EndRead();
  unnamed_one.EndWrite();

  // The same mutex and semaphore names join both locks to one pair of objects with two reader
  // units in all.
  THalvernReadWriteMutex named_one(2, "SyncRW.Mutex", "SyncRW.Semaphore");
  THalvernReadWriteMutex named_two(2, "SyncRW.Mutex", "SyncRW.Semaphore");
  ASSERT_EQ(named_one.BeginRead(0), wrSignaled);
  ASSERT_EQ(named_one.BeginRead(0), wrSignaled);
  // `named_one` holds both units, so `named_two` finds none.
  EXPECT_EQ(named_two.BeginRead(0), wrTimeout);
  named_one.EndRead();
  // One EndRead through `named_one` returns a unit that `named_two` can take.
  EXPECT_EQ(named_two.BeginRead(0), wrSignaled);
  named_two.EndRead();
  named_one.EndRead();
}

}  // namespace
