/*
 * Both functions build their whole text before handing it to WriteText. FRLWriteMetrics logs a
 * failure to syslog and writes nothing. FRLCheckReadiness turns a failure into the reason it
 * writes, and answers 0.
 */
#include "gateway/FRLAdminEntryPoints.h"

#include <syslog.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <string>
#include <string_view>

#include "gateway/FRLInfoServer.h"

namespace {

constexpr const char* kNotStarted = "extension not started";

// `text` through `write`, in as many calls as its length needs.
void WriteText(PFN_ADMIN_WRITE write, void* context, std::string_view text) {
  if (write == nullptr) return;
  // The callback takes a 32-bit length, so a longer text goes out in pieces of at most 4294967295
  // bytes: 5000000000 bytes go as 4294967295, then 705032705.
  constexpr size_t kMostPerCall = std::numeric_limits<uint32_t>::max();
  while (!text.empty()) {
    const size_t length = std::min(text.size(), kMostPerCall);
    write(context, text.data(), static_cast<uint32_t>(length));
    text.remove_prefix(length);
  }
}

void ReportError(const char* what, const char* detail) {
  syslog(LOG_ERR, "ferulanIS: %s: %s", what, detail);
}

}  // namespace

void FRLWriteMetrics(TFRLInfoServer* server, PFN_ADMIN_WRITE write, void* context) {
  if (server == nullptr) return;
  try {
    // Made whole before the first byte goes out: a failure writes nothing.
    const std::string page = server->Metrics().Text();
    WriteText(write, context, page);
  } catch (const std::exception& e) {
    ReportError("the metrics could not be written", e.what());
  } catch (...) {
    ReportError("the metrics could not be written", "unknown error");
  }
}

int32_t FRLCheckReadiness(TFRLInfoServer* server, PFN_ADMIN_WRITE write, void* context) {
  if (server == nullptr) {
    WriteText(write, context, kNotStarted);
    return 0;
  }
  std::string reason;
  try {
    // An exception from Check skips the count, so ferulan_readiness_checks_total records only
    // checks that produced a result.
    const TFRLReadiness readiness = server->Readiness().Check(server->Options());
    server->Metrics().CountReadinessCheck(readiness.Ready);
    if (readiness.Ready) return 1;
    reason = readiness.Reason;
  } catch (const std::exception& e) {
    reason = std::string("readiness check failed: ") + e.what();
  } catch (...) {
    reason = "readiness check failed: unknown error";
  }
  // Reached for a not-ready result and for any exception; a ready result has already returned 1
  // and writes nothing.
  WriteText(write, context, reason);
  return 0;
}
