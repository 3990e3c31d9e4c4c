// TFRLSessionCloser: logs off the remote sessions of calls that have written
// their answer, on a thread of its own, so that a session's logoff (one more
// exchange with the central server) does not hold up the answer on its way
// to the browser. The conversation with the central server stays the same;
// only its last exchange no longer delays the call.
//
// When many sessions already wait (the central server is slow to take the
// logoffs), the caller logs its session off itself: the calls then slow down
// instead of sessions piling up. So it does before Start and after Stop,
// when there is no thread to take the session.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "gateway/FRLRemoteSession.h"

class TFRLSessionCloser {
 public:
  // Sessions that may wait for the closer's thread.
  static constexpr size_t kMaxWaiting = 64;

  // Starts no thread yet (see Start).
  TFRLSessionCloser() = default;
  TFRLSessionCloser(const TFRLSessionCloser&) = delete;
  TFRLSessionCloser& operator=(const TFRLSessionCloser&) = delete;
  // Stops as Stop does, with no time for the sessions that still wait.
  ~TFRLSessionCloser();

  // Starts the thread; raises std::system_error when the system refuses it.
  void Start() HALVERN_EXCLUDES(FLock);
  // Ends the thread. The sessions that still wait log off first, all of
  // them by `deadline`; the one that is logging off already keeps its own
  // deadline. Does nothing when the thread does not run.
  void Stop(std::chrono::steady_clock::time_point deadline) HALVERN_EXCLUDES(FLock);

  // Logs `session` off on the closer's thread, or at once on the caller's
  // when kMaxWaiting sessions wait already or the thread does not run.
  void Free(std::unique_ptr<TFRLRemoteSession> session) HALVERN_EXCLUDES(FLock);

 private:
  void Run() HALVERN_EXCLUDES(FLock);
  bool HasWork() const HALVERN_REQUIRES(FLock) {
    return FStopDeadline.has_value() || !FWaiting.empty();
  }
  // The deadline of the next logoff on the closer's thread.
  std::chrono::steady_clock::time_point NextDeadline() const HALVERN_REQUIRES(FLock);

  THalvernStdMutex FLock;
  std::condition_variable FWake;
  std::deque<std::unique_ptr<TFRLRemoteSession>> FWaiting HALVERN_GUARDED_BY(FLock);
  // The thread takes sessions.
  bool FRunning HALVERN_GUARDED_BY(FLock) = false;
  // Set by Stop: the thread logs off what waits, by then, and ends.
  std::optional<std::chrono::steady_clock::time_point> FStopDeadline HALVERN_GUARDED_BY(FLock);
  // Started and joined by the owner's thread only.
  std::thread FThread;
};
