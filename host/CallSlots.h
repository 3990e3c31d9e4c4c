// TCallSlots: how many extension calls run at once, and which wait.
//
// A call needs one of `slots` slots to run. When all are taken, it waits in
// a queue of at most `waiting_bound` calls, and beyond that it is refused.
// A call that ends hands its slot straight to the first waiting call, so
// waiting calls run in the order they came, before any call that comes
// later, and a slot is never free while a call waits.
//
// The thread that admits a call runs it at once when a slot is free; only a
// waiting call is started from elsewhere, by the function it left here.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"

enum class TCallAdmission {
  Run,      // a slot is the caller's: run the call now, then Release
  Waiting,  // `start_waiting` runs once a slot is the call's
  Refused,  // the queue is full: the call does not run
};

class TCallSlots {
 public:
  TCallSlots(unsigned slots, unsigned waiting_bound)
      : FSlots(slots), FWaitingBound(waiting_bound) {}
  TCallSlots(const TCallSlots&) = delete;
  TCallSlots& operator=(const TCallSlots&) = delete;

  // `start_waiting` (a callable without arguments) is kept only when the
  // call has to wait; it is called without any lock held, on the thread
  // that hands the slot over, and must only start the call elsewhere.
  template <typename TStart>
  TCallAdmission Admit(TStart&& start_waiting) HALVERN_EXCLUDES(FLock) {
    THalvernLockGuard guard(FLock);
    if (FRunning < FSlots) {
      ++FRunning;
      return TCallAdmission::Run;
    }
    if (FWaiting.size() >= FWaitingBound) return TCallAdmission::Refused;
    FWaiting.emplace_back(std::forward<TStart>(start_waiting));
    return TCallAdmission::Waiting;
  }

  // A call that was admitted (or started after waiting) has ended, or a
  // waiting call gave up its turn: the slot goes to the next waiting call.
  void Release() HALVERN_EXCLUDES(FLock);

  // The calls waiting for a slot now.
  size_t WaitingCount() const HALVERN_EXCLUDES(FLock);
  // Takes every waiting call out of the queue, for a stop that will not run
  // them: each `start_waiting` is the caller's now, and the slots stay as
  // they are.
  std::deque<std::function<void()>> TakeWaiting() HALVERN_EXCLUDES(FLock);

 private:
  const unsigned FSlots;
  const unsigned FWaitingBound;
  mutable THalvernStdMutex FLock;
  unsigned FRunning HALVERN_GUARDED_BY(FLock) = 0;
  std::deque<std::function<void()>> FWaiting HALVERN_GUARDED_BY(FLock);
};
