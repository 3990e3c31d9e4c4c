// TFRLReadinessCheck: whether the gateway can serve calls now, for the
// host's readiness probe (platform/ExtensionAdmin.h). It is ready when its
// configuration is loaded and the configured central server answers a ping
// (a connection of its own, the ping command, the closing byte; no login).
//
// The ping runs on a thread of the check's own, and a caller waits for its
// answer no longer than kAnswerTime from when the ping started, whatever the
// connection does: the name look-up, which the system does not let anyone
// cut short, included. A result counts for kCacheTime from when its ping
// started, so that a probe every second opens a connection only every few
// seconds; callers that come while a ping is under way wait for that one.
// When a ping does not answer in time, its callers get "no answer within
// 2 s", which stands until the ping ends or the cache time passes.
//
// A configuration that is not loaded is answered at once and not cached:
// the check looks at the configuration it is given each time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"

class TFRLInfoServerOptions;

struct TFRLReadiness {
  bool Ready = false;
  // Why not, in one line; empty when ready.
  std::string Reason;
};

// The reason for the error `e` that a ping of the central server raised.
std::string FRLNotReadyReason(const std::exception& e);

// Pings the central server of `options` over a new connection, giving up at
// `deadline`; never raises.
TFRLReadiness FRLPingCentralServer(const TFRLInfoServerOptions& options,
                                   std::chrono::steady_clock::time_point deadline);

class TFRLReadinessCheck {
 public:
  static constexpr std::chrono::seconds kAnswerTime{2};
  static constexpr std::chrono::seconds kCacheTime{5};

  explicit TFRLReadinessCheck(std::chrono::milliseconds cache_time = kCacheTime);
  TFRLReadinessCheck(const TFRLReadinessCheck&) = delete;
  TFRLReadinessCheck& operator=(const TFRLReadinessCheck&) = delete;
  // Waits for a ping under way: at most kAnswerTime, or as long as the
  // system's name look-up takes.
  ~TFRLReadinessCheck();

  // The readiness for `options`, the configuration in force (nullptr: none
  // loaded). Safe from any thread.
  TFRLReadiness Check(std::shared_ptr<const TFRLInfoServerOptions> options) HALVERN_EXCLUDES(FLock);

 private:
  using TSteadyTime = std::chrono::steady_clock::time_point;

  // Starts a ping on the check's thread, after the one before has ended.
  void StartPing(std::shared_ptr<const TFRLInfoServerOptions> options, TSteadyTime now)
      HALVERN_REQUIRES(FLock);
  void Remember(TFRLReadiness readiness, TSteadyTime since) HALVERN_REQUIRES(FLock);

  const std::chrono::milliseconds FCacheTime;
  THalvernStdMutex FLock;
  std::condition_variable FPingEnded;
  // The last result, and when its ping started; none before the first.
  bool FHasResult HALVERN_GUARDED_BY(FLock) = false;
  TFRLReadiness FResult HALVERN_GUARDED_BY(FLock);
  TSteadyTime FResultSince HALVERN_GUARDED_BY(FLock);
  bool FPinging HALVERN_GUARDED_BY(FLock) = false;
  TSteadyTime FPingDeadline HALVERN_GUARDED_BY(FLock);
  std::thread FPinger HALVERN_GUARDED_BY(FLock);
};
