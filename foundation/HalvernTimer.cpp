#include "foundation/HalvernTimer.h"

#include <utility>

HALVERN_DEFINE_CLASS(THalvernTimer, THalvernObject)

// --- THalvernTimerThread --------------------------------------------------------

THalvernTimerThread::THalvernTimerThread(THalvernTimer& owner) : FOwner(owner) {}

THalvernTimerThread::~THalvernTimerThread() {
  TerminateAndWait();
}

void THalvernTimerThread::Execute() {
  while (!Terminated()) {
    // The interval is read anew before each wait, so a change made inside
    // OnTimer applies from the next wait on.
    const THalvernWaitResult result = FSignal.WaitFor(FOwner.Interval());
    if ((result == wrSignaled || result == wrTimeout) && FOwner.Enabled() && !Terminated()) {
      FOwner.FireTick(*this);
    }
  }
}

// --- THalvernTimer --------------------------------------------------------------

THalvernTimer::~THalvernTimer() {
  StopThread();
}

void THalvernTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  if (InTimerEvent()) return;
  // A thread left over from a disable inside OnTimer is replaced by a fresh one.
  StopThread();
  if (value) StartThread();
}

void THalvernTimer::SetInterval(uint32_t value) {
  if (value == FInterval) return;
  FInterval = value;
  if (!InTimerEvent()) RestartThreadIfEnabled();
}

void THalvernTimer::SetSynchronized(bool value) {
  if (value == FSynchronized) return;
  FSynchronized = value;
  if (!InTimerEvent()) RestartThreadIfEnabled();
}

void THalvernTimer::SetThreadPriority(TThreadPriority value) {
  if (InTimerEvent() || value == FThreadPriority) return;
  FThreadPriority = value;
  RestartThreadIfEnabled();
}

THalvernNotifyEvent THalvernTimer::OnTimer() const {
  THalvernLockGuard guard(FOnTimerLock);
  return FOnTimer;
}

void THalvernTimer::SetOnTimer(THalvernNotifyEvent value) {
  THalvernLockGuard guard(FOnTimerLock);
  FOnTimer = std::move(value);
}

void THalvernTimer::Signal() {
  if (FTimerThread) FTimerThread->Signal();
}

void THalvernTimer::Synchronize(const std::function<void()>& method) {
  if (FTimerThread) {
    FTimerThread->Synchronize(method);
  } else {
    method();
  }
}

void THalvernTimer::DoTimer() {
  const THalvernNotifyEvent handler = OnTimer();
  if (handler) handler(this);
}

bool THalvernTimer::InTimerEvent() const {
  // The flag alone would also hold while another thread runs the tick; a
  // change from such a thread must stop or restart the timer thread.
  return FInTimerEvent && FTimerEventThread.load() == std::this_thread::get_id();
}

void THalvernTimer::FireTick(THalvernTimerThread& thread) {
  if (!Synchronized()) {
    Tick();
    return;
  }
  // A tick that is still queued when the thread is being stopped is dropped:
  // the owner of the timer may already be tearing down what OnTimer uses.
  thread.Synchronize([this, &thread] {
    if (!thread.Terminated()) Tick();
  });
}

void THalvernTimer::Tick() {
  struct TLeaveTimerEvent {
    THalvernTimer& Timer;
    ~TLeaveTimerEvent() {
      Timer.FInTimerEvent = false;
      Timer.FTimerEventThread = std::thread::id();
    }
  };
  FTimerEventThread = std::this_thread::get_id();
  FInTimerEvent = true;
  TLeaveTimerEvent leave{*this};
  DoTimer();
}

void THalvernTimer::StartThread() {
  FTimerThread = std::make_unique<THalvernTimerThread>(*this);
  FTimerThread->SetPriority(FThreadPriority);
  FTimerThread->Start();
}

void THalvernTimer::StopThread() {
  if (!FTimerThread) return;
  FTimerThread->Terminate();  // also sets the signal
  FTimerThread->WaitFor();
  FTimerThread.reset();
}

void THalvernTimer::RestartThreadIfEnabled() {
  if (!FEnabled) return;
  StopThread();
  StartThread();
}
