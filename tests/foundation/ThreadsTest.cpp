// Thread objects and the main thread's synchronisation queue: start,
// terminate, wait, errors of Execute, and methods run on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreads.h"

namespace {

// The upper bound, in milliseconds, for waits that should end much sooner.
constexpr uint32_t kLongWait = 10000;

// Serves the main thread's queue until `condition` holds or about kLongWait passes.
bool ServeUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWait);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Queued methods run only inside ProcessPending on the main thread. Without this loop, a
    // worker blocked in Synchronize would wait until the deadline.
    THalvernSynchronizer::ProcessPending(10);
  }
  return true;
}

// --- worker thread ---------------------------------------------------------------

TEST(ThreadWorker, StartRunsOnExecuteWithTheThreadOnAThreadOfItsOwn) {
  THalvernThread* argument = nullptr;
  std::thread::id ran_on;
  THalvernWorkerThread worker([&](THalvernThread& thread) {
    // OnExecute receives the worker itself as its thread argument, and the test records that and
    // the thread id.
    argument = &thread;
    ran_on = std::this_thread::get_id();
  });
  EXPECT_FALSE(worker.Started());
  EXPECT_FALSE(worker.Finished());
  worker.Start();
  // WaitFor returns once OnExecute has returned, so the recorded values can be read afterwards.
  worker.WaitFor();
  EXPECT_TRUE(worker.Finished());
  EXPECT_EQ(argument, &worker);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  // A normal return leaves the thread not terminated and stores no exception.
  EXPECT_FALSE(worker.Terminated());
  EXPECT_EQ(worker.FatalException(), nullptr);
}

TEST(ThreadWorker, TerminateEndsALoopThatChecksTerminated) {
  THalvernEvent running(true, false);
  std::atomic<bool> loop_left{false};
  THalvernWorkerThread worker([&](THalvernThread& thread) {
    running.SetEvent();
    while (!thread.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loop_left = true;
  });
  worker.Start();
  ASSERT_EQ(running.WaitFor(kLongWait), wrSignaled);
  EXPECT_FALSE(worker.Finished());
  // Terminate only sets the flag the loop polls. Terminated reads true at once, and the thread
  // ends when its loop next checks.
  worker.Terminate();
  EXPECT_TRUE(worker.Terminated());
  worker.WaitFor();
  EXPECT_TRUE(loop_left);
  EXPECT_TRUE(worker.Finished());
}

// A thread that sleeps on an event until it is terminated.
class TSleepingThread : public THalvernThread {
 public:
  // Members of the derived class are destroyed before the base destructor runs. Without this call,
  // a thread still sleeping would wait on an event that no longer exists.
  ~TSleepingThread() override { TerminateAndWait(); }
  // How the sleep ended; read after WaitFor.
  THalvernWaitResult Woken() const { return FWoken; }

 protected:
  // Sleeps with no time-out, so only TerminatedSet can end the wait.
  void Execute() override { FWoken = FWakeUp.WaitFor(kHalvernInfinite); }
  // Sets the event so the infinite wait in Execute returns wrSignaled, ending a sleep that no flag
  // check could interrupt.
  void TerminatedSet() override { FWakeUp.SetEvent(); }

 private:
  // Manual reset keeps the event set, so a Terminate that comes before Execute starts waiting is
  // not lost.
  THalvernEvent FWakeUp{true, false};
  THalvernWaitResult FWoken = wrTimeout;
};

TEST(ThreadWorker, TerminatedSetWakesASleepingThread) {
  TSleepingThread thread;
  thread.Start();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_EQ(thread.Woken(), wrSignaled);
}

TEST(ThreadWorker, WithoutOnExecuteTheThreadEndsAtOnce) {
  THalvernWorkerThread worker;
  // No OnExecute was given, so the test of it is false.
  EXPECT_FALSE(worker.OnExecute());
  worker.Start();
  worker.WaitFor();
  EXPECT_TRUE(worker.Finished());
  EXPECT_EQ(worker.FatalException(), nullptr);
}

TEST(ThreadWorker, ErrorLeavingOnExecuteIsKeptAsFatalException) {
  THalvernWorkerThread worker(
      [](THalvernThread&) { throw EHalvernException("Fehler im Arbeitsthread"); });
  worker.Start();
  worker.WaitFor();
  EXPECT_TRUE(worker.Finished());
  ASSERT_NE(worker.FatalException(), nullptr);
  try {
    // rethrow_exception raises the stored exception again with its type and message.
    std::rethrow_exception(worker.FatalException());
  } catch (const EHalvernException& error) {
    EXPECT_STREQ(error.what(), "Fehler im Arbeitsthread");
  }
}

TEST(ThreadWorker, DestroyingARunningWorkerTerminatesAndWaitsForIt) {
  THalvernEvent running(true, false);
  std::atomic<bool> loop_left{false};
  auto worker = std::make_unique<THalvernWorkerThread>([&](THalvernThread& thread) {
    running.SetEvent();
    while (!thread.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The 20 ms after the loop make the end of Execute late enough that `loop_left` is only true
    // if the destructor waited.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop_left = true;
  });
  worker->Start();
  ASSERT_EQ(running.WaitFor(kLongWait), wrSignaled);
  // Destroying the worker terminates it and waits, so `loop_left` is already set when reset
  // returns.
  worker.reset();
  EXPECT_TRUE(loop_left);
}

TEST(ThreadWorker, ThreadThatNeverStartedNeverRuns) {
  std::atomic<bool> ran{false};
  {
    THalvernWorkerThread worker([&](THalvernThread&) { ran = true; });
    worker.WaitFor();  // returns at once
    // Terminate on a thread that never started raises nothing, and the destructor does not start
    // it.
    worker.Terminate();
  }
  EXPECT_FALSE(ran);
}

TEST(ThreadWorker, StartingTwiceOrWaitingForItselfRaises) {
  std::atomic<bool> self_wait_raised{false};
  THalvernWorkerThread worker([&](THalvernThread& thread) {
    try {
      // WaitFor from the worker's own thread raises EHalvernThreadError instead of waiting
      // forever.
      thread.WaitFor();
    } catch (const EHalvernThreadError&) {
      self_wait_raised = true;
    }
  });
  worker.Start();
  // A second Start raises while the first run is under way.
  EXPECT_THROW(worker.Start(), EHalvernThreadError);
  worker.WaitFor();
  EXPECT_TRUE(self_wait_raised);
}

// --- main thread queue -------------------------------------------------------------

TEST(ThreadSynchronize, TestsRunOnTheMainThread) {
  // The thread that runs the tests counts as the main thread.
  EXPECT_TRUE(THalvernSynchronizer::IsMainThread());
  bool on_other = true;
  std::thread other([&] { on_other = THalvernSynchronizer::IsMainThread(); });
  other.join();
  EXPECT_FALSE(on_other);
}

TEST(ThreadSynchronize, QueuedMethodRunsOnTheMainThreadWhenServed) {
  std::atomic<int> calls{0};
  std::thread::id ran_on;
  THalvernWorkerThread worker([&](THalvernThread&) {
    THalvernThread::Synchronize([&] {
      ran_on = std::this_thread::get_id();
      ++calls;
    });
  });
  worker.Start();
  // For 50 ms nobody serves the queue, so the worker stays blocked in Synchronize.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls, 0) << "nobody served the queue yet";
  EXPECT_FALSE(worker.Finished()) << "the worker waits for its method";
  EXPECT_TRUE(ServeUntil([&] { return calls == 1; }));
  // The method ran on the thread that served the queue.
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  worker.WaitFor();
  EXPECT_EQ(calls, 1);
}

TEST(ThreadSynchronize, ErrorOfTheMethodIsRaisedInTheCallingThread) {
  std::string caught;
  THalvernWorkerThread worker([&](THalvernThread&) {
    try {
      // The error thrown on the main thread is raised again inside Synchronize in the worker,
      // where it can be caught.
      THalvernThread::Synchronize([] { throw EConvertError("'x' ist keine Zahl"); });
    } catch (const EConvertError& error) {
      caught = error.what();
    }
  });
  worker.Start();
  worker.WaitFor();  // serves the queue meanwhile
  EXPECT_EQ(caught, "'x' ist keine Zahl");
  // It was caught inside OnExecute, so it never became the worker's fatal exception.
  EXPECT_EQ(worker.FatalException(), nullptr);
}

TEST(ThreadSynchronize, OnTheMainThreadItIsADirectCall) {
  int calls = 0;
  // On the main thread, Synchronize runs the method at once and queues nothing, so ProcessPending
  // then reports 0.
  THalvernThread::Synchronize([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(THalvernSynchronizer::ProcessPending(0), 0);
}

TEST(ThreadSynchronize, WaitForOnTheMainThreadServesTheQueue) {
  std::thread::id ran_on;
  THalvernWorkerThread worker([&](THalvernThread&) {
    for (int i = 0; i < 3; ++i) {
      THalvernThread::Synchronize([&] { ran_on = std::this_thread::get_id(); });
    }
  });
  worker.Start();
  // WaitFor on the main thread serves the queue while it waits. Otherwise the worker in
  // Synchronize and this WaitFor would wait on each other.
  worker.WaitFor();
  EXPECT_TRUE(worker.Finished());
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(ThreadSynchronize, ServingFromAnotherThreadRaises) {
  std::atomic<bool> raised{false};
  std::thread other([&] {
    try {
      // ProcessPending on any thread other than the main one raises EHalvernThreadError.
      THalvernSynchronizer::ProcessPending(0);
    } catch (const EHalvernThreadError&) {
      raised = true;
    }
  });
  other.join();
  EXPECT_TRUE(raised);
}

TEST(ThreadSynchronize, WakeMainThreadIsCalledForEachQueuedMethod) {
  THalvernEvent woken(false, false);
  // The wake-up callback runs when a method is queued, and it sets an auto-reset event that the
  // test waits on.
  THalvernSynchronizer::SetWakeMainThread([&] { woken.SetEvent(); });
  struct TClearWakeUp {
    // Clears the callback on every exit from the test, including after a failed ASSERT. This keeps
    // later tests from calling into the destroyed `woken`.
    ~TClearWakeUp() { THalvernSynchronizer::SetWakeMainThread(nullptr); }
  } clear_wake_up;
  std::atomic<bool> ran{false};
  THalvernWorkerThread worker(
      [&](THalvernThread&) { THalvernThread::Synchronize([&] { ran = true; }); });
  worker.Start();
  ASSERT_EQ(woken.WaitFor(kLongWait), wrSignaled);
  // ProcessPending returns how many methods it ran: here the one queued method.
  EXPECT_EQ(THalvernSynchronizer::ProcessPending(kLongWait), 1);
  EXPECT_TRUE(ran);
  worker.WaitFor();
}

}  // namespace
