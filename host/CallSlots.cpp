/*
 * Release either passes a slot straight to the first waiting call or frees it.
 */
#include "host/CallSlots.h"

void TCallSlots::Release() {
  std::function<void()> start_next;
  {
    THalvernLockGuard guard(FLock);
    if (FWaiting.empty()) {
      --FRunning;
      return;
    }
    // The slot stays taken: it is the next call's now.
    start_next = std::move(FWaiting.front());
    FWaiting.pop_front();
  }
  // This runs outside the lock, and FRunning stays unchanged because the slot passes directly to
  // the next call.
  start_next();
}

size_t TCallSlots::WaitingCount() const {
  THalvernLockGuard guard(FLock);
  return FWaiting.size();
}

std::deque<std::function<void()>> TCallSlots::TakeWaiting() {
  THalvernLockGuard guard(FLock);
  return std::exchange(FWaiting, {});
}
