/*
 * Free queues finished sessions under FLock, and one worker thread logs them off one at a time.
 * Stop sets a deadline for what still waits, and the thread ends once the queue is empty.
 */
#include "gateway/FRLSessionCloser.h"

#include <algorithm>
#include <utility>

TFRLSessionCloser::~TFRLSessionCloser() {
  Stop(std::chrono::steady_clock::now());
}

void TFRLSessionCloser::Start() {
  if (FThread.joinable()) return;
  {
    THalvernLockGuard guard(FLock);
    // A deadline left by an earlier Stop would keep HasWork true, and the new thread would end at
    // once on an empty queue.
    FStopDeadline.reset();
  }
  FThread = std::thread([this] { Run(); });
  THalvernLockGuard guard(FLock);
  FRunning = true;
}

void TFRLSessionCloser::Stop(std::chrono::steady_clock::time_point deadline) {
  if (!FThread.joinable()) return;
  {
    THalvernLockGuard guard(FLock);
    FRunning = false;
    FStopDeadline = deadline;
  }
  FWake.notify_one();
  FThread.join();
}

void TFRLSessionCloser::Free(std::unique_ptr<TFRLRemoteSession> session) {
  {
    THalvernLockGuard guard(FLock);
    if (FRunning && FWaiting.size() < kMaxWaiting) {
      FWaiting.push_back(std::move(session));
      FWake.notify_one();
      return;
    }
  }
  // Here, outside the lock: the logoff talks to the server.
  session->LogOff();
}

std::chrono::steady_clock::time_point TFRLSessionCloser::NextDeadline() const {
  const auto own = std::chrono::steady_clock::now() + kFRLLogoffDeadline;
  // Example: with a stop deadline 2 s away, a logoff gets 2 s instead of kFRLLogoffDeadline's 5 s.
  return FStopDeadline ? std::min(own, *FStopDeadline) : own;
}

void TFRLSessionCloser::Run() {
  THalvernUniqueLock lock(FLock);
  for (;;) {
    FWake.wait(lock.Native(), [this]() HALVERN_REQUIRES(FLock) { return HasWork(); });
    if (FWaiting.empty()) return;  // stopping, and nothing left to log off
    std::unique_ptr<TFRLRemoteSession> session = std::move(FWaiting.front());
    FWaiting.pop_front();
    const auto deadline = NextDeadline();
    // Unlocked during the logoff so that Free and Stop do not wait on the server.
    lock.Unlock();
    session->LogOff(deadline);
    session.reset();
    lock.Lock();
  }
}
