// TFRLSessionCloser: frees the remote sessions of calls that have written
// their answer, on a thread of its own, so that a session's logoff (one more
// exchange with the central server) does not hold up the answer on its way
// to the browser. The conversation with the central server stays the same;
// only its last exchange no longer delays the call.
//
// When many sessions already wait (the central server is slow to take the
// logoffs), the caller frees its session itself: the calls then slow down
// instead of sessions piling up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <thread>

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "gateway/FRLRemoteSession.h"

class TFRLSessionCloser {
 public:
  // Sessions that may wait for the closer's thread.
  static constexpr size_t kMaxWaiting = 64;

  TFRLSessionCloser();
  TFRLSessionCloser(const TFRLSessionCloser&) = delete;
  TFRLSessionCloser& operator=(const TFRLSessionCloser&) = delete;
  // Frees every session that still waits, then ends the thread.
  ~TFRLSessionCloser();

  // Frees `session` on the closer's thread, or at once on the caller's
  // when kMaxWaiting sessions wait already.
  void Free(std::unique_ptr<TFRLRemoteSession> session) HALVERN_EXCLUDES(FLock);

 private:
  void Run() HALVERN_EXCLUDES(FLock);
  bool HasWork() const HALVERN_REQUIRES(FLock) { return FStopping || !FWaiting.empty(); }

  THalvernStdMutex FLock;
  std::condition_variable FWake;
  std::deque<std::unique_ptr<TFRLRemoteSession>> FWaiting HALVERN_GUARDED_BY(FLock);
  bool FStopping HALVERN_GUARDED_BY(FLock) = false;
  std::thread FThread;
};
