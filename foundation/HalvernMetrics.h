// The values a service keeps for its monitoring: counters, gauges and
// histograms.
//
// Each is changed from any thread with relaxed atomic operations, without a
// lock and without allocating, so that the served path may count freely. A
// scrape (HalvernMetricRegistry.h) reads them while they change; every value
// it reads is one the metric held at some moment, but the values of two
// metrics, or of a histogram's buckets and its sum, need not be from the same
// moment.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Counts up only: requests answered, errors, refusals.
class THalvernCounter {
 public:
  THalvernCounter() = default;
  THalvernCounter(const THalvernCounter&) = delete;
  THalvernCounter& operator=(const THalvernCounter&) = delete;

  void Increment(uint64_t amount = 1) noexcept {
    FValue.fetch_add(amount, std::memory_order_relaxed);
  }
  uint64_t Value() const noexcept { return FValue.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> FValue{0};
};

// A whole number that goes up and down: connections open, calls queued.
class THalvernGauge {
 public:
  THalvernGauge() = default;
  THalvernGauge(const THalvernGauge&) = delete;
  THalvernGauge& operator=(const THalvernGauge&) = delete;

  void Set(int64_t value) noexcept { FValue.store(value, std::memory_order_relaxed); }
  // A negative amount lowers the gauge.
  void Add(int64_t amount) noexcept { FValue.fetch_add(amount, std::memory_order_relaxed); }
  int64_t Value() const noexcept { return FValue.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> FValue{0};
};

// Observations (durations in seconds, sizes) counted in buckets fixed at
// construction, with their sum. A value falls into the first bucket whose
// upper bound it does not pass; above the last bound (and NaN) it falls into
// the bucket +Inf, which every histogram has. A NaN also makes the sum NaN.
class THalvernHistogram {
 public:
  // The buckets' upper bounds, finite and strictly increasing, without +Inf;
  // raises std::invalid_argument otherwise.
  explicit THalvernHistogram(std::span<const double> upper_bounds);
  THalvernHistogram(const THalvernHistogram&) = delete;
  THalvernHistogram& operator=(const THalvernHistogram&) = delete;

  void Observe(double value) noexcept;

  // One reading of the histogram, as the text format writes it: the
  // observations up to each upper bound (the last entry counts them all,
  // for +Inf), their sum, and their number (equal to the last entry).
  struct TReading {
    std::vector<uint64_t> CumulativeCounts;
    double Sum = 0;
    uint64_t Count = 0;
  };
  TReading Read() const;

  const std::vector<double>& UpperBounds() const { return FUpperBounds; }

 private:
  std::vector<double> FUpperBounds;
  // The observations in each bucket alone, the last one for +Inf. The count
  // of all is the sum of these, so that +Inf and the count always agree.
  std::unique_ptr<std::atomic<uint64_t>[]> FBucketCounts;
  std::atomic<double> FSum{0};
};
