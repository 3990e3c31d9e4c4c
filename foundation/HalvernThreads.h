// The foundation's thread classes and the main thread's synchronisation queue.
//
// THalvernThread runs its Execute on a thread of its own between Start and
// the end of Execute; Terminate only asks it to stop (Execute checks
// Terminated), WaitFor joins it. An error that leaves Execute ends the thread
// and is kept as its FatalException. Threads are created stopped and are
// never detached: destroying a started thread terminates it and waits for it.
//
// THalvernWorkerThread runs an OnExecute handler instead of an override.
//
// THalvernSynchronizer is the queue through which other threads run a method
// on the main thread and wait for it. The main thread serves it: a program
// without a GUI loop calls ProcessPending; a GUI program installs a wake-up
// handler with SetWakeMainThread that makes its loop call ProcessPending.
// While the main thread waits in WaitFor it serves the queue itself, so that
// a thread that waits for the main thread can still end.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"

// Misuse of a thread object: starting it twice, a thread waiting for itself,
// serving the main thread's queue from another thread.
class EHalvernThreadError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

// Kept for the callers that set it; this platform runs every thread at normal priority.
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class THalvernSynchronizer {
 public:
  // The main thread is the one that started the program.
  static bool IsMainThread();
  // Runs `method` on the main thread and waits until it has run; an error it
  // raises is raised again in the caller. On the main thread it is a direct call.
  static void Synchronize(const std::function<void()>& method);
  // Runs the methods queued so far, waiting up to `timeout_ms` for the first
  // one; returns how many ran. Main thread only.
  static int ProcessPending(uint32_t timeout_ms = 0);
  // Called on the queuing thread each time a method is queued; it must only
  // arrange for ProcessPending to be called (a GUI posts itself an event).
  static void SetWakeMainThread(std::function<void()> wake_main_thread);

  // Serves the queue on the main thread until `done` is true; `done` is
  // checked again after each NotifyMainThread.
  static void ServeUntil(const std::function<bool()>& done);
  static void NotifyMainThread();
};

class THalvernThread {
 public:
  THalvernThread() = default;
  THalvernThread(const THalvernThread&) = delete;
  THalvernThread& operator=(const THalvernThread&) = delete;
  // Terminates a started thread and waits for it. A derived class whose
  // Execute uses its own fields must do the same in its own destructor,
  // because those fields are gone before this one runs.
  virtual ~THalvernThread();

  // Raises EHalvernThreadError when already started, EHalvernWin32Error when
  // the system cannot create the thread.
  void Start() HALVERN_EXCLUDES(FJoinLock);
  void Terminate();
  // Waits until Execute has returned. On the main thread the synchronisation
  // queue is served meanwhile. Does nothing for a thread that never started.
  void WaitFor() HALVERN_EXCLUDES(FJoinLock);

  bool Terminated() const { return FTerminated.load(); }
  bool Started() const { return FStarted.load(); }
  bool Finished() const { return FFinished.load(); }
  // The error that ended Execute; null while running or after a normal end.
  std::exception_ptr FatalException() const;

  TThreadPriority Priority() const { return FPriority.load(); }
  void SetPriority(TThreadPriority priority) { FPriority = priority; }

  static void Synchronize(const std::function<void()>& method) {
    THalvernSynchronizer::Synchronize(method);
  }

 protected:
  virtual void Execute() = 0;
  // Called by Terminate after Terminated is set; a thread that sleeps on a
  // wait object sets it here so that it notices at once.
  virtual void TerminatedSet() {}
  // For destructors of derived classes: terminate and wait.
  void TerminateAndWait();

 private:
  void Run();

  std::thread FThread HALVERN_GUARDED_BY(FJoinLock);
  THalvernStdMutex FJoinLock;
  std::atomic<std::thread::id> FThreadId;
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<TThreadPriority> FPriority{tpNormal};
  std::exception_ptr FFatalException;  // written before FFinished is set
};

class THalvernWorkerThread : public THalvernThread {
 public:
  using TExecuteEvent = std::function<void(THalvernThread& thread)>;

  THalvernWorkerThread() = default;
  explicit THalvernWorkerThread(TExecuteEvent on_execute) : FOnExecute(std::move(on_execute)) {}
  ~THalvernWorkerThread() override;

  // Set before Start.
  const TExecuteEvent& OnExecute() const { return FOnExecute; }
  void SetOnExecute(TExecuteEvent on_execute) { FOnExecute = std::move(on_execute); }

 protected:
  // Calls OnExecute(*this) when assigned; otherwise the thread ends at once.
  void Execute() override;

 private:
  TExecuteEvent FOnExecute;
};
