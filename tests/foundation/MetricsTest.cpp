// Counters, gauges and histograms: what they count, and that they count
// exactly while many threads change them and a scrape reads them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HalvernMetricRegistry.h"
#include "foundation/HalvernMetrics.h"
#include "support/TextHelpers.h"

namespace {

using ::testing::ElementsAre;

const double kBounds[] = {0.1, 0.25, 1, 2.5};

TEST(MetricsTest, AGaugeIsSetAndMovedBothWays) {
  THalvernGauge gauge;
  gauge.Add(5);
  gauge.Add(-7);
  EXPECT_EQ(gauge.Value(), -2);
  gauge.Set(40);
  gauge.Add(2);
  EXPECT_EQ(gauge.Value(), 42);
}

TEST(MetricsTest, AHistogramCountsAValueInTheFirstBucketItDoesNotPass) {
  THalvernHistogram histogram(kBounds);
  for (double value : {-1.0, 0.1, 0.10000000000000002, 0.25, 2.5, 2.5000000000000004,
                       std::numeric_limits<double>::infinity()}) {
    histogram.Observe(value);
  }
  const THalvernHistogram::TReading reading = histogram.Read();
  // le 0.1: -1 and 0.1; le 0.25: the value just above 0.1, and 0.25;
  // le 1: none; le 2.5: 2.5; +Inf: the value just above 2.5, and infinity.
  EXPECT_THAT(reading.CumulativeCounts, ElementsAre(2, 4, 4, 5, 7));
  EXPECT_EQ(reading.Count, 7u);
  EXPECT_EQ(reading.Sum, std::numeric_limits<double>::infinity());
}

TEST(MetricsTest, ANotANumberCountsAsAboveEveryBound) {
  THalvernHistogram histogram(kBounds);
  histogram.Observe(0.5);
  histogram.Observe(std::numeric_limits<double>::quiet_NaN());
  const THalvernHistogram::TReading reading = histogram.Read();
  EXPECT_THAT(reading.CumulativeCounts, ElementsAre(0, 0, 1, 1, 2));
  EXPECT_TRUE(std::isnan(reading.Sum));
}

TEST(MetricsTest, AHistogramWithoutBoundsHasTheBucketPlusInfinityOnly) {
  THalvernHistogram histogram({});
  histogram.Observe(3);
  const THalvernHistogram::TReading reading = histogram.Read();
  EXPECT_THAT(reading.CumulativeCounts, ElementsAre(1));
  EXPECT_EQ(reading.Sum, 3);
}

// Threads change every kind of metric at once while another scrapes the
// page and a third adds families; at the end every change is counted. Run
// under ThreadSanitizer, this also shows that none of it races.
TEST(MetricsTest, ThreadsCountExactlyWhileTheRegistryIsScrapedAndGrows) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  THalvernMetricRegistry registry;
  THalvernCounter& calls = registry.AddCounter("halvern_calls_total", "Calls.");
  auto& by_class =
      registry.AddCounters("halvern_answers_total", "Answers.", {{"class"}, {{"2xx"}, {"4xx"}}});
  THalvernGauge& open = registry.AddGauge("halvern_open", "Open.");
  THalvernHistogram& durations = registry.AddHistogram("halvern_seconds", "Durations.", kBounds);

  std::atomic<bool> counting{true};
  std::thread scraper([&] {
    while (counting.load()) EXPECT_TRUE(Contains(registry.Text(), "# TYPE halvern_seconds"));
  });
  std::thread registrar([&] {
    for (int family = 0; family < 50; ++family) {
      registry.AddGauge("halvern_late_" + std::to_string(family), "Added while scraped.");
    }
  });
  std::vector<std::thread> workers;
  for (int worker = 0; worker < kThreads; ++worker) {
    workers.emplace_back([&, worker] {
      for (int round = 0; round < kRounds; ++round) {
        calls.Increment();
        by_class.At(round % 2).Increment(2);
        open.Add(1);
        // Halves and quarters add up without rounding.
        durations.Observe(worker % 2 == 0 ? 0.5 : 0.25);
        open.Add(-1);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  registrar.join();
  counting = false;
  scraper.join();

  EXPECT_EQ(calls.Value(), uint64_t{kThreads * kRounds});
  EXPECT_EQ(by_class.At(0).Value(), uint64_t{kThreads * kRounds});
  EXPECT_EQ(by_class.At(1).Value(), uint64_t{kThreads * kRounds});
  EXPECT_EQ(open.Value(), 0);
  const THalvernHistogram::TReading reading = durations.Read();
  constexpr uint64_t kHalf = kThreads / 2 * kRounds;
  EXPECT_THAT(reading.CumulativeCounts, ElementsAre(0, kHalf, 2 * kHalf, 2 * kHalf, 2 * kHalf));
  EXPECT_EQ(reading.Sum, kHalf * 0.5 + kHalf * 0.25);
  const std::string page = registry.Text();
  EXPECT_TRUE(Contains(page, "\nhalvern_calls_total 80000\n")) << page;
  EXPECT_TRUE(Contains(page, "\nhalvern_late_49 0\n")) << page;
}

}  // namespace
