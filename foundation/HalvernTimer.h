// THalvernTimer fires OnTimer every Interval milliseconds from a thread of
// its own, which exists while the timer is enabled.
//
// A Synchronized timer (the default) runs OnTimer on the main thread through
// THalvernSynchronizer's queue, and its thread waits until the main thread
// has served the tick; a program without a GUI loop must call
// THalvernSynchronizer::ProcessPending or set Synchronized to false, in which
// case OnTimer runs on the timer's thread. Signal fires a tick at once and
// starts a new interval.
//
// Inside OnTimer, changing Enabled, Interval or Synchronized only stores the
// value, which the thread reads before its next wait. Elsewhere a change of
// Enabled starts or stops the thread, and a change of Interval, Synchronized
// or ThreadPriority of an enabled timer restarts it. Stopping the thread waits
// for it to end; a Synchronized tick still queued then is dropped. Stopped
// from another thread than the main one, a Synchronized timer waits until the
// main thread serves the queue. An error raised by OnTimer ends the thread:
// no tick comes until Enabled is set false and true again.
//
// The properties are changed from one thread at a time (or from inside OnTimer).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "foundation/HalvernObject.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "foundation/HalvernThreads.h"

using THalvernNotifyEvent = std::function<void(THalvernObject* sender)>;

class THalvernTimer;

class THalvernTimerThread : public THalvernThread {
 public:
  explicit THalvernTimerThread(THalvernTimer& owner);
  ~THalvernTimerThread() override;

  // Wakes the thread: a tick at once, or the end after Terminate.
  void Signal() { FSignal.SetEvent(); }

 protected:
  void Execute() override;
  void TerminatedSet() override { Signal(); }

 private:
  THalvernTimer& FOwner;
  THalvernEvent FSignal{false, false};
};

class THalvernTimer : public THalvernObject {
  HALVERN_CLASS(THalvernTimer)
 public:
  THalvernTimer() = default;
  // Stops the thread first. Not from inside OnTimer.
  ~THalvernTimer() override;

  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool value);
  uint32_t Interval() const { return FInterval.load(); }
  void SetInterval(uint32_t value);
  bool Synchronized() const { return FSynchronized.load(); }
  void SetSynchronized(bool value);
  TThreadPriority ThreadPriority() const { return FThreadPriority; }
  void SetThreadPriority(TThreadPriority value);
  THalvernNotifyEvent OnTimer() const HALVERN_EXCLUDES(FOnTimerLock);
  void SetOnTimer(THalvernNotifyEvent value) HALVERN_EXCLUDES(FOnTimerLock);

  // Fires a tick at once when the timer is enabled.
  void Signal();
  // Runs `method` through the timer thread's synchronisation while the
  // thread exists, otherwise calls it directly.
  void Synchronize(const std::function<void()>& method);

 protected:
  // Calls OnTimer(this) when assigned.
  virtual void DoTimer();

 private:
  friend class THalvernTimerThread;

  // Whether the calling thread is inside this timer's OnTimer.
  bool InTimerEvent() const;
  // One tick, on `thread` or through the main thread's queue.
  void FireTick(THalvernTimerThread& thread);
  void Tick();
  void StartThread();
  void StopThread();
  void RestartThreadIfEnabled();

  std::atomic<bool> FEnabled{false};
  std::atomic<uint32_t> FInterval{1000};
  std::atomic<bool> FInTimerEvent{false};
  std::atomic<bool> FSynchronized{true};
  std::unique_ptr<THalvernTimerThread> FTimerThread;
  TThreadPriority FThreadPriority = tpNormal;
  THalvernNotifyEvent FOnTimer HALVERN_GUARDED_BY(FOnTimerLock);
  mutable THalvernStdMutex FOnTimerLock;           // OnTimer may be replaced while a tick reads it
  std::atomic<std::thread::id> FTimerEventThread;  // the thread running OnTimer
};
