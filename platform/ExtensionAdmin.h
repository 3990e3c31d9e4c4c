// What an extension offers the host's admin listener: two optional entry
// points that the host looks up by name with dlsym after loading the
// extension, next to the three of Isapi.h. An extension that lacks one is
// loaded all the same; the host then answers for itself.
//
//   FerulanWriteMetrics    the extension's own metric families, in the
//                          Prometheus text format (version 0.0.4), for the
//                          host to append to its own families on /metrics.
//                          The extension's family names do not repeat the
//                          host's.
//   FerulanCheckReadiness  whether the extension can serve calls now; when
//                          it cannot, one line that says why, for /readyz.
//
// Both hand their text to the host through a PFN_ADMIN_WRITE callback of the
// host's, with a context of the host's, within the call: the host collects
// it where it likes and the extension keeps nothing of it. Text is UTF-8 and
// not NUL-terminated; a callback call may carry any part of it, so the host
// joins what it is given in order.
//
// Both may be called on any thread, at the same time as each other and as
// HttpExtensionProc, from after GetExtensionVersion has answered true until
// TerminateExtension is called. Outside that time the extension is not
// started: FerulanWriteMetrics writes nothing, and FerulanCheckReadiness
// answers 0 with the reason "extension not started". As with
// HttpExtensionProc, the host unloads the library only when none of them
// runs any more.
//
// FerulanCheckReadiness may take a while (for the gateway, up to 2 s for the
// central server to answer), so the host calls it off its I/O loop.
//
// Plain C layout with fixed-width types, as Isapi.h.
#pragma once

#include <cstdint>

extern "C" {

// Takes `length` bytes of the text at `bytes`.
using PFN_ADMIN_WRITE = void (*)(void* context, const char* bytes, uint32_t length);

// Writes the extension's metric families through `write`.
using PFN_FERULANWRITEMETRICS = void (*)(PFN_ADMIN_WRITE write, void* context);
// 1 when the extension is ready to serve calls, writing nothing; otherwise
// 0, after writing one line of reason through `write`, without a line end.
using PFN_FERULANCHECKREADINESS = int32_t (*)(PFN_ADMIN_WRITE write, void* context);

// The names the host looks up.
inline constexpr const char* kFerulanWriteMetricsName = "FerulanWriteMetrics";
inline constexpr const char* kFerulanCheckReadinessName = "FerulanCheckReadiness";

}  // extern "C"
