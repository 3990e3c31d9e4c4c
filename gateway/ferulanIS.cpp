// The extension library's entry points. Loading the library creates the one
// server object; the host then calls GetExtensionVersion once,
// HttpExtensionProc for every HTTP call (on many threads at once) and
// TerminateExtension before it unloads the library.
//
// No exception leaves these functions: a server object that could not be
// created, or an error that escaped a call, is written to syslog and the call
// ends with HSE_STATUS_ERROR, which the host answers with 500. A
// configuration file that cannot be loaded at start is written to syslog
// too; the server object then refuses calls the same way until the file is
// mended.
#include <syslog.h>

#include <atomic>
#include <exception>
#include <memory>

#include "data/HalvernRemoteWorkspace.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "gateway/FRLInfoServer.h"
#include "options/FRLLoadTimeValues.h"
#include "platform/Isapi.h"
#include "remote/HalvernClasses.h"

namespace {

// The one server object. Each call holds its own reference, so that
// TerminateExtension never frees the object under a running call.
struct TServerSlot {
  THalvernStdMutex Lock;
  std::shared_ptr<TFRLInfoServer> Server HALVERN_GUARDED_BY(Lock);
};

TServerSlot& Slot() {
  static TServerSlot slot;
  return slot;
}

std::shared_ptr<TFRLInfoServer> CurrentServer() {
  TServerSlot& slot = Slot();
  THalvernLockGuard guard(slot.Lock);
  return slot.Server;
}

void ReportError(const char* what, const char* detail) {
  syslog(LOG_ERR, "ferulanIS: %s: %s", what, detail);
}

// Run once when the library is loaded.
__attribute__((constructor)) void CreateServerObject() {
  try {
    FRLProductVersion();
    FRLProductLanguage();
    FRLDefaultSitesPath();
    RegisterRemoteMessageClasses();
    // The workspace's classes are known, so that a workspace object met in
    // data from the central server is read, not refused.
    RegisterRemoteWorkspaceClasses();
    auto server = std::make_shared<TFRLInfoServer>();
    if (!server->StartError().empty()) {
      ReportError(
          "the configuration file could not be loaded; calls are refused until it is mended",
          server->StartError().c_str());
    }
    TServerSlot& slot = Slot();
    THalvernLockGuard guard(slot.Lock);
    slot.Server = std::move(server);
  } catch (const std::exception& e) {
    ReportError("the server object could not be created", e.what());
  } catch (...) {
    ReportError("the server object could not be created", "unknown error");
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HSE_BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  if (version == nullptr) return 0;
  return TFRLInfoServer::GetExtensionVersion(*version) ? 1 : 0;
}

__attribute__((visibility("default"))) uint32_t HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  const std::shared_ptr<TFRLInfoServer> server = CurrentServer();
  if (server == nullptr || ecb == nullptr) {
    ReportError("call refused", "the server object does not exist");
    return HSE_STATUS_ERROR;
  }
  try {
    return server->HandleRequest(*ecb);
  } catch (const std::exception& e) {
    ReportError("call failed", e.what());
  } catch (...) {
    ReportError("call failed", "unknown error");
  }
  return HSE_STATUS_ERROR;
}

// The flags are not looked at: an advisory unload is accepted too. Calls
// still running keep the server object alive until they end.
__attribute__((visibility("default"))) HSE_BOOL TerminateExtension(uint32_t /*flags*/) {
  std::shared_ptr<TFRLInfoServer> server;
  {
    TServerSlot& slot = Slot();
    THalvernLockGuard guard(slot.Lock);
    server.swap(slot.Server);
  }
  try {
    server.reset();
  } catch (...) {
    ReportError("unload failed", "error while freeing the server object");
  }
  return 1;
}

}  // extern "C"
