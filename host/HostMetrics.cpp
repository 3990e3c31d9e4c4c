/*
 * Builds the host's metric registry in the constructor. The duration histogram and the queue-full
 * counter are kept by reference and the refusal counters by pointer, so the served path only
 * increments them. The remaining gauges get functions that the registry calls at each scrape.
 * Process readings go through FProcess, and a reading it cannot give appears as NaN. The
 * build-info gauge is set once to 1, with the version as its label.
 */
#include "host/HostMetrics.h"

#include <array>
#include <limits>

#include "version/FerulanVersion.h"

namespace {

// From a page out of the rendered-page cache to a central server at its time limit.
constexpr std::array<double, 13> kDurationBounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                    1,     2.5,  5,     10,   30,  60};

// The statuses the host answers by itself, in the order of their rows.
constexpr std::array<int, 7> kRefusalStatuses = {400, 405, 413, 431, 500, 501, 503};

// A missing process reading is shown as NaN rather than 0, so that it is not taken for a real
// value.
double OrNotANumber(const std::optional<uint64_t>& value) {
  return value ? static_cast<double>(*value) : std::numeric_limits<double>::quiet_NaN();
}

// There is one row per status, in the order of kRefusalStatuses, so row i counts
// kRefusalStatuses[i]; CountRefusal depends on this order.
THalvernMetricLabels RefusalLabels() {
  THalvernMetricLabels labels{{"status"}, {}};
  for (const int status : kRefusalStatuses) labels.Rows.push_back({std::to_string(status)});
  return labels;
}

}  // namespace

THostMetrics::THostMetrics(std::function<double()> waiting_calls,
                           std::function<double()> open_connections)
    : FRequestDuration(FRegistry.AddHistogram(
          "ferulan_request_duration_seconds",
          "Time from a request's head read to its answer sent, in seconds.", kDurationBounds)),
      FQueueFull(FRegistry.AddCounter(
          "ferulan_queue_full_total",
          "Requests answered 503 because the calls waiting for a thread were at their bound.")) {
  FRegistry.AddGaugeReading("ferulan_call_queue_length", "Calls waiting for a thread.",
                            std::move(waiting_calls));
  FRegistry.AddGaugeReading("ferulan_open_connections", "Client connections open.",
                            std::move(open_connections));
  FRefusals = &FRegistry.AddCounters(
      "ferulan_host_refusals_total",
      "Answers the host gave by itself instead of the extension, by status.", RefusalLabels());
  FRegistry.AddGaugeReading("process_resident_memory_bytes", "Resident memory size in bytes.",
                            [this] { return OrNotANumber(FProcess.ResidentMemoryBytes()); });
  FRegistry.AddGaugeReading("process_open_fds", "Number of open file descriptors.",
                            [this] { return OrNotANumber(FProcess.OpenDescriptors()); });
  FRegistry
      .AddGauges("ferulan_build_info", "The version of ferulan-infoserver; always 1.",
                 {{"version"}, {{kFerulanVersion}}})
      .At(0)
      .Set(1);
}

void THostMetrics::ObserveRequest(std::chrono::steady_clock::duration duration) noexcept {
  // The duration is converted to seconds as a double: 250 ms is observed as 0.25.
  FRequestDuration.Observe(std::chrono::duration<double>(duration).count());
}

void THostMetrics::CountRefusal(int status) noexcept {
  // A linear search over the seven statuses; a status not in the list, such as 404, is not counted
  // at all.
  for (size_t row = 0; row < kRefusalStatuses.size(); ++row) {
    if (kRefusalStatuses[row] == status) return FRefusals->At(row).Increment();
  }
}
