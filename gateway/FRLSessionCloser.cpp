#include "gateway/FRLSessionCloser.h"

#include <utility>

TFRLSessionCloser::TFRLSessionCloser() : FThread([this] { Run(); }) {}

TFRLSessionCloser::~TFRLSessionCloser() {
  {
    THalvernLockGuard guard(FLock);
    FStopping = true;
  }
  FWake.notify_one();
  FThread.join();
}

void TFRLSessionCloser::Free(std::unique_ptr<TFRLRemoteSession> session) {
  {
    THalvernLockGuard guard(FLock);
    if (FWaiting.size() < kMaxWaiting) {
      FWaiting.push_back(std::move(session));
      FWake.notify_one();
      return;
    }
  }
  session.reset();  // here, outside the lock: the logoff talks to the server
}

void TFRLSessionCloser::Run() {
  THalvernUniqueLock lock(FLock);
  for (;;) {
    FWake.wait(lock.Native(), [this]() HALVERN_REQUIRES(FLock) { return HasWork(); });
    if (FWaiting.empty()) return;  // stopping, and nothing left to free
    std::unique_ptr<TFRLRemoteSession> session = std::move(FWaiting.front());
    FWaiting.pop_front();
    lock.Unlock();
    session.reset();
    lock.Lock();
  }
}
