// TFRLSessionPool: logged-in remote sessions shared by the calls that use
// the configured credentials, when the host's environment asks for them
// with FERULAN_SESSION_POOL=N.
//
// At most N sessions exist. A call borrows an idle one, makes a new one
// while fewer than N exist, or waits until one comes back, but never past
// the call's deadline: a call that finds no session in time ends as "not
// reachable", as an exchange past its deadline does, so that a stalled server
// costs every call one exchange time-out and no more. A call gives its
// session back when its answer is written. A pooled session holds its
// connection open across calls (the central server reads exchange after
// exchange on it). A thread of the pool sends the remote client's keep-alive
// for every idle session once per keep-alive interval, so the server keeps
// the sessions while no call uses them; one thread for all sessions, where
// each client's own keep-alive timer would start and stop a thread around
// every call. It takes out one session at a time: a server that is slow to
// answer a keep-alive holds that session only, and the others stay free for
// calls. A session the server has forgotten logs in again, as any remote
// client does. The keep-alive has a short deadline of its own, as a logoff
// has: a server that does not answer it in time holds the session no longer,
// and Stop never waits longer than that for the thread.
//
// The pool serves one configuration: Reset (after a reload) logs the idle
// sessions off, and each borrowed one when it comes back; calls that still
// run with the configuration before the reload get no pooled session.
//
// Start starts the keep-alive thread; Stop ends it and logs the idle
// sessions off. After Stop the pool lends nothing, and a session that comes
// back logs off on the caller's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "gateway/FRLRemoteSession.h"

class TFRLInfoServerOptions;
class TFRLSessionLease;

class TFRLSessionPool {
 public:
  // The largest size FERULAN_SESSION_POOL may ask for.
  static constexpr uint32_t kMaxSize = 256;
  // The keep-alive interval of pooled sessions.
  static constexpr std::chrono::milliseconds kKeepAliveInterval{5000};
  // The longest one keep-alive may take.
  static constexpr std::chrono::seconds kKeepAliveDeadline = kFRLLogoffDeadline;

  // FERULAN_SESSION_POOL as a whole number from 1 to kMaxSize; 0 (no pool)
  // when it is not set or anything else.
  static uint32_t SizeFromEnvironment();

  // Lends for `options` (for nothing while it is nullptr, until Reset).
  // Starts no thread yet (see Start).
  TFRLSessionPool(uint32_t size, std::shared_ptr<const TFRLInfoServerOptions> options,
                  std::chrono::milliseconds keep_alive_interval = kKeepAliveInterval);
  TFRLSessionPool(const TFRLSessionPool&) = delete;
  TFRLSessionPool& operator=(const TFRLSessionPool&) = delete;
  // Stops as Stop does, with no time for the logoffs; every borrowed
  // session must be back.
  ~TFRLSessionPool();

  // Starts the keep-alive thread; raises std::system_error when the system
  // refuses it.
  void Start() HALVERN_EXCLUDES(FLock);
  // Ends the keep-alive thread, waiting for a keep-alive under way (at most
  // kKeepAliveDeadline), and logs the idle sessions off, all of them by
  // `deadline`. From then on the pool lends nothing.
  void Stop(std::chrono::steady_clock::time_point deadline) HALVERN_EXCLUDES(FLock);

  uint32_t Size() const { return FSize; }
  // The sessions of the configuration served now: those lent to calls (or
  // being kept alive) and those idle.
  struct TSessionCounts {
    uint32_t InUse = 0;
    uint32_t Idle = 0;
  };
  TSessionCounts Counts() HALVERN_EXCLUDES(FLock);

  // A session for a call that runs with `options`, waiting while all are
  // borrowed, up to `deadline`; then raises EHalvernSocketError 10060
  // (timed out). nullptr when `options` is not the pool's configuration or
  // the pool has stopped.
  std::unique_ptr<TFRLSessionLease> Borrow(const TFRLInfoServerOptions& options,
                                           std::chrono::steady_clock::time_point deadline)
      HALVERN_EXCLUDES(FLock);
  // Serves `options` from now on (see above).
  void Reset(std::shared_ptr<const TFRLInfoServerOptions> options) HALVERN_EXCLUDES(FLock);

 private:
  friend class TFRLSessionLease;
  // Takes a session back from a lease of `generation`.
  void GiveBack(std::unique_ptr<TFRLRemoteSession> session, uint64_t generation)
      HALVERN_EXCLUDES(FLock);
  bool CanLend() const HALVERN_REQUIRES(FLock) { return !FIdle.empty() || FCount < FSize; }
  // Takes out every idle session.
  std::vector<std::unique_ptr<TFRLRemoteSession>> TakeIdle() HALVERN_REQUIRES(FLock);
  // The keep-alive thread: every interval, one keep-alive per idle session.
  void KeepSessionsAlive() HALVERN_EXCLUDES(FLock);
  // Takes out an idle session that has been quiet since `moment`; nullptr
  // when there is none.
  std::unique_ptr<TFRLRemoteSession> TakeQuietSince(std::chrono::steady_clock::time_point moment)
      HALVERN_REQUIRES(FLock);
  static void KeepAlive(TFRLRemoteSession& session);

  // A session that no call uses, and since when it has not talked to the
  // server (given back, or kept alive).
  struct TIdleSession {
    std::unique_ptr<TFRLRemoteSession> Session;
    std::chrono::steady_clock::time_point QuietSince;
  };

  const uint32_t FSize;
  const std::chrono::milliseconds FKeepAliveInterval;
  THalvernStdMutex FLock;
  std::condition_variable FReturned;
  std::shared_ptr<const TFRLInfoServerOptions> FOptions HALVERN_GUARDED_BY(FLock);
  // Counts the resets; a lease of an earlier one gives nothing back.
  uint64_t FGeneration HALVERN_GUARDED_BY(FLock) = 0;
  // In the order they went quiet; Borrow takes the last.
  std::vector<TIdleSession> FIdle HALVERN_GUARDED_BY(FLock);
  // Sessions of this generation, idle or borrowed.
  uint32_t FCount HALVERN_GUARDED_BY(FLock) = 0;
  bool FStopping HALVERN_GUARDED_BY(FLock) = false;
  std::condition_variable FStop;
  // Started and joined by the owner's thread only.
  std::thread FKeeper;
};
