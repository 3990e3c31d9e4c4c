// THostMetrics: the host's own metric families, for /metrics of the admin
// listener. The served path only adds to atomics (HalvernMetrics.h); what
// the host already keeps (calls waiting, open connections) and what the
// system knows (memory, descriptors) is read at the scrape.
//
//   ferulan_request_duration_seconds   histogram, from a request's head read to its answer sent
//   ferulan_call_queue_length          calls waiting for a thread
//   ferulan_queue_full_total           503 answers because the waiting calls were at their bound
//   ferulan_open_connections           client connections open
//   ferulan_host_refusals_total{status}  the host's own answers (RequestRefusal.h, limits,
//                                      500 for an extension that wrote nothing, 503)
//   process_resident_memory_bytes, process_open_fds
//   ferulan_build_info{version}        always 1
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "foundation/HalvernMetricRegistry.h"
#include "foundation/HalvernProcessFacts.h"

class THostMetrics {
 public:
  // `waiting_calls` and `open_connections` are read at each scrape.
  THostMetrics(std::function<double()> waiting_calls, std::function<double()> open_connections);
  THostMetrics(const THostMetrics&) = delete;
  THostMetrics& operator=(const THostMetrics&) = delete;

  void ObserveRequest(std::chrono::steady_clock::duration duration) noexcept;
  void CountQueueFull() noexcept { FQueueFull.Increment(); }
  // An answer the host gave by itself; statuses it never gives are not counted.
  void CountRefusal(int status) noexcept;

  // The families in the text exposition format.
  std::string Text() const { return FRegistry.Text(); }

 private:
  THalvernMetricRegistry FRegistry;
  THalvernProcessFacts FProcess;
  THalvernHistogram& FRequestDuration;
  THalvernCounter& FQueueFull;
  THalvernMetricFamily<THalvernCounter>* FRefusals = nullptr;
};
