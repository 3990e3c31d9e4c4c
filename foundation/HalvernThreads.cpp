/*
 * Runs closures from worker threads on the main thread, and runs thread objects whose Execute runs
 * on a thread of their own. One process-wide queue, guarded by its mutex and condition variable,
 * is shared by every caller. Synchronize appends a call with a promise, wakes the main thread and
 * blocks on the future. The main thread drains the queue in ProcessPending or ServeUntil by
 * swapping the whole deque out under the lock and running the calls without it. A thread object's
 * Run records its id, keeps any error from Execute, sets Finished and notifies the queue, which
 * ends the ServeUntil loop that WaitFor runs on the main thread before it joins.
 */
#include "foundation/HalvernThreads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <system_error>

#include <unistd.h>

#include "platform/SystemError.h"

namespace {

struct TPendingCall {
  std::function<void()> Method;
  std::promise<void> Done;
};

struct TSynchronizeQueue {
  THalvernStdMutex Lock;
  std::condition_variable Changed;
  std::deque<TPendingCall> Calls HALVERN_GUARDED_BY(Lock);
  std::function<void()> WakeMainThread HALVERN_GUARDED_BY(Lock);
};

// Never destroyed: threads that end during static destruction may still notify it.
TSynchronizeQueue& Queue() {
  static auto* queue = new TSynchronizeQueue();
  return *queue;
}

void RunCalls(std::deque<TPendingCall>& calls) {
  // Each promise gets either a value or the exception, so the waiting thread's done.get() returns
  // or rethrows in the caller.
  for (TPendingCall& call : calls) {
    try {
      call.Method();
      call.Done.set_value();
    } catch (...) {
      call.Done.set_exception(std::current_exception());
    }
  }
}

}  // namespace

// --- THalvernSynchronizer -------------------------------------------------------

bool THalvernSynchronizer::IsMainThread() {
  // The thread that starts a process has the process's id as its thread id;
  // asking the system needs no value taken while the library loads.
  return gettid() == getpid();
}

void THalvernSynchronizer::Synchronize(const std::function<void()>& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  TSynchronizeQueue& queue = Queue();
  std::future<void> done;
  std::function<void()> wake_main_thread;
  {
    THalvernLockGuard guard(queue.Lock);
    queue.Calls.push_back({method, std::promise<void>()});
    // The future is taken while the lock is held, before the main thread can swap this entry away
    // and fulfil it.
    done = queue.Calls.back().Done.get_future();
    // The handler is copied under the lock and called after it is released, so the handler runs
    // without holding Lock.
    wake_main_thread = queue.WakeMainThread;
    queue.Changed.notify_all();
  }
  if (wake_main_thread) wake_main_thread();
  done.get();
}

int THalvernSynchronizer::ProcessPending(uint32_t timeout_ms) {
  if (!IsMainThread()) {
    throw EHalvernThreadError("Die Synchronisationswarteschlange wird nur im Hauptthread bedient.");
  }
  TSynchronizeQueue& queue = Queue();
  std::deque<TPendingCall> calls;
  {
    THalvernUniqueLock lock(queue.Lock);
    queue.Changed.wait_for(lock.Native(), std::chrono::milliseconds(timeout_ms),
                           [&]() HALVERN_REQUIRES(queue.Lock) { return !queue.Calls.empty(); });
    // Takes every queued call at once; with timeout 0 and an empty queue nothing runs and 0 is
    // returned.
    calls.swap(queue.Calls);
  }
  // Runs without the lock, so other threads can keep queuing while these calls run.
  RunCalls(calls);
  return static_cast<int>(calls.size());
}

void THalvernSynchronizer::SetWakeMainThread(std::function<void()> wake_main_thread) {
  TSynchronizeQueue& queue = Queue();
  THalvernLockGuard guard(queue.Lock);
  queue.WakeMainThread = std::move(wake_main_thread);
}

void THalvernSynchronizer::ServeUntil(const std::function<bool()>& done) {
  TSynchronizeQueue& queue = Queue();
  THalvernUniqueLock lock(queue.Lock);
  while (!done()) {
    if (queue.Calls.empty()) {
      // Woken by Synchronize or by a thread's Run through NotifyMainThread; the loop then checks
      // done again.
      queue.Changed.wait(lock.Native());
      continue;
    }
    std::deque<TPendingCall> calls;
    calls.swap(queue.Calls);
    // Unlocked while the calls run, so threads can queue more and a finishing thread can notify.
    lock.Unlock();
    RunCalls(calls);
    lock.Lock();
  }
}

void THalvernSynchronizer::NotifyMainThread() {
  TSynchronizeQueue& queue = Queue();
  THalvernLockGuard guard(queue.Lock);
  // Notifying under the lock means ServeUntil, which holds the lock from checking done to waiting,
  // cannot miss this wake-up.
  queue.Changed.notify_all();
}

// --- THalvernThread -------------------------------------------------------------

THalvernThread::~THalvernThread() {
  TerminateAndWait();
}

void THalvernThread::Start() {
  THalvernLockGuard guard(FJoinLock);
  if (FStarted) throw EHalvernThreadError("Der Thread wurde bereits gestartet.");
  // Started before the thread runs, so that Execute already sees itself started.
  FStarted = true;
  try {
    FThread = std::thread(&THalvernThread::Run, this);
  } catch (const std::system_error& error) {
    // Reset so that Start can be tried again after the system refused the thread.
    FStarted = false;
    const TSystemError system_error = SystemErrorFromErrno(error.code().value());
    throw EHalvernWin32Error(system_error.Code, system_error.Text);
  }
}

void THalvernThread::Terminate() {
  FTerminated = true;
  TerminatedSet();
}

void THalvernThread::WaitFor() {
  if (!Started()) return;
  // FThreadId is set by Run; joining from the thread itself would never return.
  if (FThreadId.load() == std::this_thread::get_id()) {
    throw EHalvernThreadError("Ein Thread kann nicht auf sich selbst warten.");
  }
  if (THalvernSynchronizer::IsMainThread()) {
    // Run sets FFinished before NotifyMainThread, so this loop sees Finished after the last
    // wake-up.
    THalvernSynchronizer::ServeUntil([this] { return Finished(); });
  }
  THalvernLockGuard guard(FJoinLock);
  // The join happens under FJoinLock and only while the thread is joinable, so two callers of
  // WaitFor join it only once.
  if (FThread.joinable()) FThread.join();
}

std::exception_ptr THalvernThread::FatalException() const {
  // FFatalException is written before FFinished is set, so once Finished is true the stored error
  // can be read.
  return Finished() ? FFatalException : nullptr;
}

void THalvernThread::TerminateAndWait() {
  if (!Started()) return;
  Terminate();
  WaitFor();
}

void THalvernThread::Run() {
  FThreadId = std::this_thread::get_id();
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  FFinished = true;
  // Wakes ServeUntil in a main thread that waits in WaitFor for this thread.
  THalvernSynchronizer::NotifyMainThread();
}

// --- THalvernWorkerThread -------------------------------------------------------

THalvernWorkerThread::~THalvernWorkerThread() {
  TerminateAndWait();
}

void THalvernWorkerThread::Execute() {
  if (FOnExecute) FOnExecute(*this);
}
