// The work behind the extension's admin entry points (platform/ExtensionAdmin.h),
// which ferulanIS.cpp exports: the metrics page and the readiness of the
// server object, written through the host's callback. `server` is the
// started server object, or nullptr when the extension is not started. No
// exception leaves them.
#pragma once

#include <cstdint>

#include "platform/ExtensionAdmin.h"

class TFRLInfoServer;

// The server's metric families; nothing when `server` is nullptr.
void FRLWriteMetrics(TFRLInfoServer* server, PFN_ADMIN_WRITE write, void* context);
// 1 when the server is ready; otherwise 0 after writing why.
int32_t FRLCheckReadiness(TFRLInfoServer* server, PFN_ADMIN_WRITE write, void* context);
