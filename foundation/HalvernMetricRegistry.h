// A service's metrics, and the page a scrape of them reads.
//
// Each Add... makes a metric family and gives back what the service changes;
// it lives as long as the registry. Names and labels are checked there: a
// name that is not a metric name, or is taken already, a bad or repeated
// label name, a row with the wrong number of values, a repeated row, and the
// label "le" on a histogram raise std::invalid_argument, so that a scrape
// never writes a page the monitoring refuses. By convention a counter's name
// ends in "_total" and a duration's in "_seconds".
//
// Text() writes the families in the order they were added. It may run on any
// thread, while the values change and while others are added.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/HalvernMetricFamily.h"
#include "foundation/HalvernMetrics.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"

// One family as the registry keeps it (HalvernMetricRegistry.cpp).
class THalvernRegisteredFamily;

class THalvernMetricRegistry {
 public:
  THalvernMetricRegistry();
  ~THalvernMetricRegistry();
  THalvernMetricRegistry(const THalvernMetricRegistry&) = delete;
  THalvernMetricRegistry& operator=(const THalvernMetricRegistry&) = delete;

  THalvernCounter& AddCounter(std::string_view name, std::string_view help);
  THalvernMetricFamily<THalvernCounter>& AddCounters(std::string_view name, std::string_view help,
                                                     const THalvernMetricLabels& labels);

  THalvernGauge& AddGauge(std::string_view name, std::string_view help);
  THalvernMetricFamily<THalvernGauge>& AddGauges(std::string_view name, std::string_view help,
                                                 const THalvernMetricLabels& labels);

  // A gauge whose value is asked for at each scrape: memory in use, sessions
  // of a pool. `read` runs on the scraping thread while the registry is
  // locked, so it must be safe to call from there and must not add metrics;
  // what it raises leaves Text().
  void AddGaugeReading(std::string_view name, std::string_view help, std::function<double()> read);
  // The same for each row of `labels`: `read` is given the row.
  void AddGaugeReadings(std::string_view name, std::string_view help,
                        const THalvernMetricLabels& labels, std::function<double(size_t row)> read);

  // `upper_bounds` as THalvernHistogram takes them.
  THalvernHistogram& AddHistogram(std::string_view name, std::string_view help,
                                  std::span<const double> upper_bounds);
  THalvernMetricFamily<THalvernHistogram>& AddHistograms(std::string_view name,
                                                         std::string_view help,
                                                         std::span<const double> upper_bounds,
                                                         const THalvernMetricLabels& labels);

  // The page: every family in the text exposition format (HalvernMetricText.h).
  std::string Text() const;

 private:
  void Add(std::unique_ptr<THalvernRegisteredFamily> family);
  // Adds `family` and returns its series, for the caller to update.
  template <typename TFamily>
  auto& AddAndReturnSeries(std::unique_ptr<TFamily> family);

  mutable THalvernStdMutex FLock;
  std::vector<std::unique_ptr<THalvernRegisteredFamily>> FFamilies HALVERN_GUARDED_BY(FLock);
};
