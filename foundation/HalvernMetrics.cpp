#include "foundation/HalvernMetrics.h"

#include <cmath>
#include <stdexcept>

namespace {

// The bounds as the histogram keeps them, once they are known to be usable.
std::vector<double> CheckedUpperBounds(std::span<const double> upper_bounds) {
  for (size_t i = 0; i < upper_bounds.size(); ++i) {
    if (!std::isfinite(upper_bounds[i])) {
      throw std::invalid_argument("a histogram's upper bounds must be finite");
    }
    if (i > 0 && !(upper_bounds[i - 1] < upper_bounds[i])) {
      throw std::invalid_argument("a histogram's upper bounds must be strictly increasing");
    }
  }
  return {upper_bounds.begin(), upper_bounds.end()};
}

}  // namespace

THalvernHistogram::THalvernHistogram(std::span<const double> upper_bounds)
    : FUpperBounds(CheckedUpperBounds(upper_bounds)),
      FBucketCounts(std::make_unique<std::atomic<uint64_t>[]>(upper_bounds.size() + 1)) {}

void THalvernHistogram::Observe(double value) noexcept {
  // A linear walk: the bounds are few, and "value <= bound" is false for a
  // NaN, which so lands in +Inf.
  size_t bucket = 0;
  while (bucket < FUpperBounds.size() && !(value <= FUpperBounds[bucket])) ++bucket;
  FBucketCounts[bucket].fetch_add(1, std::memory_order_relaxed);
  FSum.fetch_add(value, std::memory_order_relaxed);
}

THalvernHistogram::TReading THalvernHistogram::Read() const {
  TReading reading;
  reading.CumulativeCounts.reserve(FUpperBounds.size() + 1);
  uint64_t so_far = 0;
  for (size_t bucket = 0; bucket <= FUpperBounds.size(); ++bucket) {
    so_far += FBucketCounts[bucket].load(std::memory_order_relaxed);
    reading.CumulativeCounts.push_back(so_far);
  }
  reading.Count = so_far;
  reading.Sum = FSum.load(std::memory_order_relaxed);
  return reading;
}
