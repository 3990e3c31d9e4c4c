// The extension library's entry points. Loading the library runs no code of
// ours: the host calls GetExtensionVersion once, which creates and starts
// the one server object, then HttpExtensionProc for every HTTP call (on many
// threads at once), and TerminateExtension before it unloads the library,
// which stops the server object within a deadline.
//
// No exception leaves these functions. A server object that cannot be
// created or started makes GetExtensionVersion answer false, with the reason
// in the version record's description (where the host looks for it) and in
// syslog. An error that escaped a call is written to syslog and the call
// ends with HSE_STATUS_ERROR, which the host answers with 500. A
// configuration file that cannot be loaded at start is written to syslog
// too, but it does not stop the start: the server object then refuses calls
// the same way until the file is mended.
#include <syslog.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#include "data/HalvernRemoteWorkspace.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "gateway/FRLAdminEntryPoints.h"
#include "gateway/FRLInfoServer.h"
#include "options/FRLLoadTimeValues.h"
#include "platform/ExtensionAdmin.h"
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

// The process-wide values and the streamable classes the gateway reads,
// then a started server object. Raises what went wrong.
std::shared_ptr<TFRLInfoServer> CreateStartedServer() {
  FRLProductVersion();
  FRLProductLanguage();
  FRLDefaultSitesPath();
  RegisterRemoteMessageClasses();
  // The workspace's classes are known, so that a workspace object met in
  // data from the central server is read, not refused.
  RegisterRemoteWorkspaceClasses();
  auto server = std::make_shared<TFRLInfoServer>();
  if (!server->StartError().empty()) {
    ReportError("the configuration file could not be loaded; calls are refused until it is mended",
                server->StartError().c_str());
  }
  server->Start();
  return server;
}

// The server object of the slot, created and started at the first call;
// a later call finds it there. False, with the reason, when that fails.
bool StartServer(std::string& reason) {
  TServerSlot& slot = Slot();
  THalvernLockGuard guard(slot.Lock);
  if (slot.Server != nullptr) return true;
  try {
    slot.Server = CreateStartedServer();
    return true;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "unknown error";
  }
  ReportError("the server object could not be started", reason.c_str());
  reason = "the server object could not be started: " + reason;
  return false;
}

// The reason as the description, cut to the field and NUL-padded.
void DescribeRefusal(HSE_VERSION_INFO& version, const std::string& reason) {
  std::memset(version.lpszExtensionDesc, 0, sizeof(version.lpszExtensionDesc));
  std::strncpy(version.lpszExtensionDesc, reason.c_str(), sizeof(version.lpszExtensionDesc) - 1);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HSE_BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  if (version == nullptr) return 0;
  TFRLInfoServer::GetExtensionVersion(*version);
  std::string reason;
  if (StartServer(reason)) return 1;
  DescribeRefusal(*version, reason);
  return 0;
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

// The flags are not looked at: an advisory unload is accepted too. The
// server object stops here; calls still running keep it alive until they
// end.
__attribute__((visibility("default"))) HSE_BOOL TerminateExtension(uint32_t /*flags*/) {
  std::shared_ptr<TFRLInfoServer> server;
  {
    TServerSlot& slot = Slot();
    THalvernLockGuard guard(slot.Lock);
    server.swap(slot.Server);
  }
  if (server == nullptr) return 1;
  try {
    server->Stop(std::chrono::steady_clock::now() + TFRLInfoServer::kStopDeadline);
    server.reset();
  } catch (const std::exception& e) {
    ReportError("unload failed", e.what());
  } catch (...) {
    ReportError("unload failed", "unknown error");
  }
  return 1;
}

// The host's admin listener (platform/ExtensionAdmin.h): like a call, each
// holds its own reference to the server object.
__attribute__((visibility("default"))) void FerulanWriteMetrics(PFN_ADMIN_WRITE write,
                                                                void* context) {
  FRLWriteMetrics(CurrentServer().get(), write, context);
}

__attribute__((visibility("default"))) int32_t FerulanCheckReadiness(PFN_ADMIN_WRITE write,
                                                                     void* context) {
  return FRLCheckReadiness(CurrentServer().get(), write, context);
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&FerulanWriteMetrics), PFN_FERULANWRITEMETRICS>);
static_assert(std::is_same_v<decltype(&FerulanCheckReadiness), PFN_FERULANCHECKREADINESS>);
