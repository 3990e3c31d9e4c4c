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
  start_next();
}
