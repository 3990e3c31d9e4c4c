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
// A file that cannot be loaded when the library loads leaves the server
// without a configuration: it refuses every call (the host answers 500), but
// it watches the file all the same, so that the administrator's mended file
// is taken up as any change is, without a restart of the host.
//
// It also owns what outlives single calls on the way to the central server:
// the closer that logs the calls' sessions off after their answers, and,
// when FERULAN_SESSION_POOL asks for one, the session pool, which a reload
// empties.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/HalvernFileMonitor.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "gateway/FRLInfoServerLogger.h"
#include "gateway/FRLSessionCloser.h"
#include "gateway/FRLSessionPool.h"
#include "options/FRLInfoServerOptions.h"
#include "platform/Isapi.h"

class TFRLInfoServer {
 public:
  // The file monitor never polls faster than this, whatever PollTime says.
  static constexpr uint32_t kMinimumPollTime = 1000;

  // Loads the configuration file, creates the request log, logs the load
  // message and starts watching the file. A file that cannot be loaded
  // leaves no configuration (see StartError) and is watched all the same.
  TFRLInfoServer();
  TFRLInfoServer(const TFRLInfoServer&) = delete;
  TFRLInfoServer& operator=(const TFRLInfoServer&) = delete;
  // Logs the unload message; stops the monitor before anything else goes.
  virtual ~TFRLInfoServer();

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
};
