// TFRLInfoServer: the one server object of the extension library. It owns
// the configuration, the request log and the file monitor that reloads the
// configuration when its file changes, and hands every HTTP call to a
// request object of its own.
//
// Requests and reloads run at once: the configuration is an immutable
// object that a reload replaces as a whole. Each request takes the current
// one when it starts and keeps it until it ends, so a reload takes effect for
// every request that starts after it and never half-way through one. A
// reload that fails (a malformed file, a value that is not a number) is
// reported in the request log, and the last good configuration stays; the
// next change of the file is picked up again.
//
// A file that cannot be loaded when the server is created leaves it without
// a configuration: it refuses every call (the host answers 500), but it
// watches the file all the same, so that the administrator's mended file is
// taken up as any change is, without a restart of the host.
//
// It also owns what outlives single calls on the way to the central server:
// the closer that logs the calls' sessions off after their answers, and,
// when FERULAN_SESSION_POOL asks for one, the session pool, which a reload
// empties.
//
// Creating the server starts no thread and talks to nobody. Start starts
// the three threads (the file monitor, the closer, the pool's keep-alive);
// Stop ends them and logs the remaining sessions off, within a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/HalvernFileMonitor.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "gateway/FRLGatewayMetrics.h"
#include "gateway/FRLInfoServerLogger.h"
#include "gateway/FRLReadinessCheck.h"
#include "gateway/FRLSessionCloser.h"
#include "gateway/FRLSessionPool.h"
#include "options/FRLInfoServerOptions.h"
#include "platform/Isapi.h"

class TFRLInfoServer {
 public:
  // The file monitor never polls faster than this, whatever PollTime says.
  static constexpr uint32_t kMinimumPollTime = 1000;
  // What Stop gives the sessions that still have to log off, when the
  // library is unloaded.
  static constexpr std::chrono::seconds kStopDeadline = kFRLLogoffDeadline;

  // Loads the configuration file and creates the request log, the closer,
  // the pool and the file monitor. A file that cannot be loaded leaves no
  // configuration (see StartError) and is watched all the same.
  TFRLInfoServer();
  TFRLInfoServer(const TFRLInfoServer&) = delete;
  TFRLInfoServer& operator=(const TFRLInfoServer&) = delete;
  // Stops as Stop does, with no time for logoffs.
  virtual ~TFRLInfoServer();

  // Starts the closer, the pool's keep-alive and the file monitor, then logs
  // the load message. Raises the system's refusal of a thread; the threads
  // that did start run until Stop or the destructor.
  void Start();
  // Logs the unload message (once after Start) and ends the threads: the
  // monitor first, so that no reload reaches what goes next. The sessions
  // that are idle in the pool or wait for the closer log off by `deadline`;
  // a keep-alive or logoff under way ends at its own deadline. Calls that
  // still run are served on; their sessions then log off on their own
  // threads.
  void Stop(std::chrono::steady_clock::time_point deadline);

  // Version 2.0 and the description "ferulan 6 InfoServer".
  static bool GetExtensionVersion(HSE_VERSION_INFO& version);
  static std::string GetServerVariable(const std::string& name, EXTENSION_CONTROL_BLOCK& ecb);

  // One HTTP call. Returns HSE_STATUS_SUCCESS, or HSE_STATUS_ERROR after
  // logging an error that escaped the request's processing (the host then
  // answers 500 unless the answer was already written). Without a
  // configuration it returns HSE_STATUS_ERROR at once.
  uint32_t HandleRequest(EXTENSION_CONTROL_BLOCK& ecb);

  // Reloads the configuration; called by the monitor on its own thread for
  // every notification about the configuration file.
  void ConfigurationFileChanged(const std::string& file_name,
                                THalvernFileMonitorNotification notification);

  // The configuration a request starting now would use; nullptr while no
  // configuration file has been loaded.
  std::shared_ptr<const TFRLInfoServerOptions> Options() const HALVERN_EXCLUDES(FOptionsLock);
  // Why the configuration file could not be loaded when the server was
  // created; empty when it was.
  const std::string& StartError() const { return FStartError; }
  TFRLInfoServerLogger& Logger() { return *FLogger; }
  THalvernFileMonitor& FileMonitor() { return *FFileMonitor; }
  // What the host's admin listener reads (gateway/FRLAdminEntryPoints.h).
  TFRLGatewayMetrics& Metrics() { return *FMetrics; }
  TFRLReadinessCheck& Readiness() { return FReadiness; }

 private:
  // The load, reload and unload messages carry the current date and time.
  void LogEvent(const char* format);
  void LogOutcome(const TFRLInfoServerRequest& request);

  // Declared before the monitor: freed after it, so no reload reaches a
  // pool that is gone; the pool goes before the closer.
  std::unique_ptr<TFRLSessionCloser> FSessionCloser;
  std::unique_ptr<TFRLSessionPool> FSessionPool;
  std::unique_ptr<THalvernFileMonitor> FFileMonitor;
  std::unique_ptr<TFRLInfoServerLogger> FLogger;
  mutable THalvernStdMutex FOptionsLock;  // guards the pointer, not the object
  std::shared_ptr<const TFRLInfoServerOptions> FOptions HALVERN_GUARDED_BY(FOptionsLock);
  std::string FStartError;
  // Between Start and Stop; changed by the owner's thread only.
  bool FStarted = false;
  std::unique_ptr<TFRLGatewayMetrics> FMetrics;
  TFRLReadinessCheck FReadiness;
};
