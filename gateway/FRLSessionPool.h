// TFRLSessionPool: logged-in remote sessions shared by the calls that use
// the configured credentials, when the host's environment asks for them
// with FERULAN_SESSION_POOL=N.
//
// At most N sessions exist. A call borrows an idle one, makes a new one
// while fewer than N exist, or waits until one comes back; it gives its
// session back when its answer is written. A pooled session holds its
// connection open across calls (the central server reads exchange after
// exchange on it). A thread of the pool sends the remote client's keep-alive
// for every idle session once per kKeepAliveInterval, so the server keeps
// the sessions while no call uses them; one thread for all sessions, where
// each client's own keep-alive timer would start and stop a thread around
// every call. A session the server has forgotten logs in again, as any
// remote client does.
//
// The pool serves one configuration: Reset (after a reload) frees the idle
// sessions, which log off, and frees each borrowed one when it comes back;
// calls that still run with the configuration before the reload get no
// pooled session.
#pragma once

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
  // The keep-alive interval of pooled sessions, in milliseconds.
  static constexpr uint32_t kKeepAliveInterval = 5000;

  // FERULAN_SESSION_POOL as a whole number from 1 to kMaxSize; 0 (no pool)
  // when it is not set or anything else.
  static uint32_t SizeFromEnvironment();

  TFRLSessionPool(uint32_t size, std::shared_ptr<const TFRLInfoServerOptions> options);
  TFRLSessionPool(const TFRLSessionPool&) = delete;
  TFRLSessionPool& operator=(const TFRLSessionPool&) = delete;
  // Ends the keep-alive thread and frees the idle sessions (they log off);
  // every borrowed one must be back.
  ~TFRLSessionPool();

  uint32_t Size() const { return FSize; }

  // A session for a call that runs with `options`, waiting while all are
  // borrowed; nullptr when `options` is not the pool's configuration.
  std::unique_ptr<TFRLSessionLease> Borrow(const TFRLInfoServerOptions& options)
      HALVERN_EXCLUDES(FLock);
  // Serves `options` from now on (see above).
  void Reset(std::shared_ptr<const TFRLInfoServerOptions> options) HALVERN_EXCLUDES(FLock);

 private:
  friend class TFRLSessionLease;
  // Takes a session back from a lease of `generation`.
  void GiveBack(std::unique_ptr<TFRLRemoteSession> session, uint64_t generation)
      HALVERN_EXCLUDES(FLock);
  bool CanLend() const HALVERN_REQUIRES(FLock) { return !FIdle.empty() || FCount < FSize; }
  // The keep-alive thread: every interval, one keep-alive per idle session.
  void KeepSessionsAlive() HALVERN_EXCLUDES(FLock);
  void KeepAlive(std::vector<std::unique_ptr<TFRLRemoteSession>>& sessions);

  const uint32_t FSize;
  THalvernStdMutex FLock;
  std::condition_variable FReturned;
  std::shared_ptr<const TFRLInfoServerOptions> FOptions HALVERN_GUARDED_BY(FLock);
  // Counts the resets; a lease of an earlier one gives nothing back.
  uint64_t FGeneration HALVERN_GUARDED_BY(FLock) = 0;
  std::vector<std::unique_ptr<TFRLRemoteSession>> FIdle HALVERN_GUARDED_BY(FLock);
  // Sessions of this generation, idle or borrowed.
  uint32_t FCount HALVERN_GUARDED_BY(FLock) = 0;
  bool FStopping HALVERN_GUARDED_BY(FLock) = false;
  std::condition_variable FStop;
  // Started last, when everything it uses is there.
  std::thread FKeeper;
};
