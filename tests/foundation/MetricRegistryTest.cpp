// The metrics page of a registry as a real parser reads it (Debian's
// prometheus_client), and the names and labels a registry refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/HalvernMetricRegistry.h"
#include "support/MetricsPageParser.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Four finite bounds; the page adds the +Inf bucket, so each histogram below reports five buckets.
const double kDurationBounds[] = {0.1, 0.25, 1, 2.5};

TEST(MetricRegistryTest, APageOfEveryKindReadsBackThroughThePrometheusParser) {
  THalvernMetricRegistry registry;

  THalvernCounter& calls =
      registry.AddCounter("halvern_calls_total", "Calls \\ made,\nall of them");
  // 1 << 53 is 9007199254740992, the largest power of two up to which a double holds every
  // integer, so the parser's double reads it back exactly.
  calls.Increment(uint64_t{1} << 53);

  // Label names come first, then one row of values per counter; At(i) picks the counter of row i.
  // Row 3 is never incremented and still gets a sample of 0. Its UTF-8 bytes and braces pass
  // unescaped.
  auto& answers = registry.AddCounters("halvern_answers_total", "Answers by \"kind\".",
                                       {{"kind", "note"},
                                        {{"plain", "say \"hi\""},
                                         {"path", "C:\\dir\\"},
                                         {"lines", "two\nlines"},
                                         {"utf8", "\xC3\x84rger, {a=b}"}}});
  answers.At(0).Increment();
  answers.At(1).Increment(2);
  answers.At(2).Increment(3);

  THalvernGauge& queued = registry.AddGauge("halvern_queued", "Calls waiting.");
  queued.Add(3);
  // Gauges move both ways: 3 + (-8) gives the -5 expected below.
  queued.Add(-8);

  // 0.1 + 0.2 is 0.30000000000000004 as a double; the page must carry all 17 digits for the parser
  // to read the same value back.
  registry.AddGaugeReading("halvern_ratio", "A reading.", [] { return 0.1 + 0.2; });
  // The callback gets the row index, 0 to 3, in the order of the label rows, and each call
  // supplies one sample.
  registry.AddGaugeReadings("halvern_extremes", "Readings at the edges.",
                            {{"edge"}, {{"huge"}, {"tiny"}, {"infinite"}, {"negative_infinite"}}},
                            [](size_t row) {
                              const double values[] = {std::numeric_limits<double>::max(), 5e-324,
                                                       std::numeric_limits<double>::infinity(),
                                                       -std::numeric_limits<double>::infinity()};
                              return values[row];
                            });

  // With bounds 0.1, 0.25, 1 and 2.5 the five values fall as 0.125 and 0.25 into le 0.25, 0.75
  // into le 1, 4 and 64 into +Inf; cumulatively 0, 2, 3, 3, 5, with sum 69.125.
  THalvernHistogram& durations =
      registry.AddHistogram("halvern_duration_seconds", "Call durations.", kDurationBounds);
  // 0.25 lies on a bound and counts into its bucket.
  for (double seconds : {0.125, 0.25, 0.75, 4.0, 64.0}) durations.Observe(seconds);

  // Both rows get a full set of series, so "browser", never observed, still shows zeros; the 1.5
  // for "app" lies above 1 and counts from le 2.5 on.
  auto& by_client = registry.AddHistograms("halvern_exchange_seconds", "Exchanges by client.",
                                           kDurationBounds, {{"client"}, {{"browser"}, {"app"}}});
  by_client.At(1).Observe(1.5);

  // Families are expected in the order they were registered, each family line followed by its
  // samples, label rows in their given order and histogram buckets before _sum and _count.
  EXPECT_THAT(
      ParsedByPrometheusClient(registry.Text()),
      ElementsAreArray<std::string>({
          // The parser names a counter's family without "_total".
          R"(["family", "halvern_calls", "counter", "Calls \\ made,\nall of them"])",
          R"(["sample", "halvern_calls_total", {}, 9007199254740992.0])",
          R"(["family", "halvern_answers", "counter", "Answers by \"kind\"."])",
          R"(["sample", "halvern_answers_total", {"kind": "plain", "note": "say \"hi\""}, 1.0])",
          R"(["sample", "halvern_answers_total", {"kind": "path", "note": "C:\\dir\\"}, 2.0])",
          R"(["sample", "halvern_answers_total", {"kind": "lines", "note": "two\nlines"}, 3.0])",
          "[\"sample\", \"halvern_answers_total\", {\"kind\": \"utf8\", \"note\": "
          "\"\xC3\x84rger, {a=b}\"}, 0.0]",
          R"(["family", "halvern_queued", "gauge", "Calls waiting."])",
          R"(["sample", "halvern_queued", {}, -5.0])",
          R"(["family", "halvern_ratio", "gauge", "A reading."])",
          R"(["sample", "halvern_ratio", {}, 0.30000000000000004])",
          R"(["family", "halvern_extremes", "gauge", "Readings at the edges."])",
          R"(["sample", "halvern_extremes", {"edge": "huge"}, 1.7976931348623157e+308])",
          R"(["sample", "halvern_extremes", {"edge": "tiny"}, 5e-324])",
          R"(["sample", "halvern_extremes", {"edge": "infinite"}, Infinity])",
          R"(["sample", "halvern_extremes", {"edge": "negative_infinite"}, -Infinity])",
          R"(["family", "halvern_duration_seconds", "histogram", "Call durations."])",
          R"(["sample", "halvern_duration_seconds_bucket", {"le": "0.1"}, 0.0])",
          R"(["sample", "halvern_duration_seconds_bucket", {"le": "0.25"}, 2.0])",
          R"(["sample", "halvern_duration_seconds_bucket", {"le": "1"}, 3.0])",
          R"(["sample", "halvern_duration_seconds_bucket", {"le": "2.5"}, 3.0])",
          R"(["sample", "halvern_duration_seconds_bucket", {"le": "+Inf"}, 5.0])",
          R"(["sample", "halvern_duration_seconds_sum", {}, 69.125])",
          R"(["sample", "halvern_duration_seconds_count", {}, 5.0])",
          R"(["family", "halvern_exchange_seconds", "histogram", "Exchanges by client."])",
          R"(["sample", "halvern_exchange_seconds_bucket", {"client": "browser", "le": "0.1"}, 0.0])",
          R"(["sample", "halvern_exchange_seconds_bucket", {"client": "browser", "le": "0.25"}, 0.0])",
          R"(["sample", "halvern_exchange_seconds_bucket", {"client": "browser", "le": "1"}, 0.0])",
          R"(["sample", "halvern_exchange_seconds_bucket", {"client": "browser", "le": "2.5"}, 0.0])",
          R"(["sample", "halvern_exchange_seconds_bucket", {"client": "browser", "le": "+Inf"}, 0.0])",
          R"(["sample", "halvern_exchange_seconds_sum", {"client": "browser"}, 0.0])",
          R"(["sample", "halvern_exchange_seconds_count", {"client": "browser"}, 0.0])",
          R"(["sample", "halvern_exchange_seconds_bucket", {"client": "app", "le": "0.1"}, 0.0])",
          R"(["sample", "halvern_exchange_seconds_bucket", {"client": "app", "le": "0.25"}, 0.0])",
          R"(["sample", "halvern_exchange_seconds_bucket", {"client": "app", "le": "1"}, 0.0])",
          R"(["sample", "halvern_exchange_seconds_bucket", {"client": "app", "le": "2.5"}, 1.0])",
          R"(["sample", "halvern_exchange_seconds_bucket", {"client": "app", "le": "+Inf"}, 1.0])",
          R"(["sample", "halvern_exchange_seconds_sum", {"client": "app"}, 1.5])",
          R"(["sample", "halvern_exchange_seconds_count", {"client": "app"}, 1.0])",
      }));
}

TEST(MetricRegistryTest, TheParserSeesANotANumberReading) {
  THalvernMetricRegistry registry;
  // A NaN reading is written so that the parser reads it back as NaN rather than refusing the
  // page.
  registry.AddGaugeReading("halvern_unknown", "Not known.",
                           [] { return std::numeric_limits<double>::quiet_NaN(); });
  EXPECT_THAT(ParsedByPrometheusClient(registry.Text()),
              ElementsAre(R"(["family", "halvern_unknown", "gauge", "Not known."])",
                          R"(["sample", "halvern_unknown", {}, NaN])"));
}

TEST(MetricRegistryTest, ReadingsAreTakenAtEachScrape) {
  THalvernMetricRegistry registry;
  int scrapes = 0;
  // The callback runs once for each call to Text(), so two scrapes see 1 and then 2.
  registry.AddGaugeReading("halvern_scrapes", "Scrapes so far.", [&] { return ++scrapes; });
  EXPECT_TRUE(Contains(registry.Text(), "\nhalvern_scrapes 1\n"));
  EXPECT_TRUE(Contains(registry.Text(), "\nhalvern_scrapes 2\n"));
}

TEST(MetricRegistryTest, LabelCombinationsVaryTheLastNameFastest) {
  const THalvernMetricLabels labels =
      MetricLabelCombinations({"class", "client"}, {{"2xx", "3xx", "5xx"}, {"browser", "app"}});
  EXPECT_THAT(labels.Names, ElementsAre("class", "client"));
  using Row = std::vector<std::string>;
  EXPECT_THAT(labels.Rows,
              ElementsAre(Row{"2xx", "browser"}, Row{"2xx", "app"}, Row{"3xx", "browser"},
                          Row{"3xx", "app"}, Row{"5xx", "browser"}, Row{"5xx", "app"}));

  THalvernMetricRegistry registry;
  auto& requests = registry.AddCounters("halvern_requests_total", "Requests.", labels);
  // Row index = class index x 2 clients + client index, so ("5xx", "app") is 2 x 2 + 1 = 5.
  requests.At(2 * 2 + 1).Increment();
  EXPECT_TRUE(
      Contains(registry.Text(), "\nhalvern_requests_total{class=\"5xx\",client=\"app\"} 1\n"));
  // An index equal to the row count, 6 here, is past the end and At throws std::out_of_range.
  EXPECT_THROW(requests.At(labels.Rows.size()), std::out_of_range);
}

// A registration the registry refuses, and why. The registry it is tried on
// holds "before_total" already.
struct TRefusalCase {
  // Shown in test output through PrintTo, so a failing case names its reason.
  const char* Why;
  // Makes exactly the one registration that is to be refused.
  std::function<void(THalvernMetricRegistry&)> Register;
};

// GoogleTest calls this to print a parameter in failure messages instead of dumping its bytes.
void PrintTo(const TRefusalCase& refusal, std::ostream* out) {
  *out << refusal.Why;
}

// Bounds must rise strictly and be finite: each of these four arrays breaks that in one way, while
// kDurationBounds keeps it.
const double kUnsortedBounds[] = {1, 0.5};
const double kRepeatedBounds[] = {0.5, 0.5};
const double kInfiniteBounds[] = {1, std::numeric_limits<double>::infinity()};
const double kNaNBounds[] = {std::numeric_limits<double>::quiet_NaN()};

// Each case must throw std::invalid_argument; other cases use valid names and labels so that
// exactly one rule is broken.
const TRefusalCase kRefusals[] = {
    {"empty name", [](auto& r) { r.AddCounter("", "h"); }},
    {"name with a dash", [](auto& r) { r.AddGauge("a-b", "h"); }},
    {"name with a digit first", [](auto& r) { r.AddHistogram("5xx", "h", kDurationBounds); }},
    {"name with a line feed",
     [](auto& r) { r.AddGaugeReading("a\nb 1", "h", [] { return 0.0; }); }},
    {"name taken", [](auto& r) { r.AddGauge("before_total", "h"); }},
    {"label name with a space",
     [](auto& r) {
       // A label name follows the same character rules as a metric name, so a space is refused.
       r.AddCounters("a", "h", {{"a b"}, {{"x"}}});
     }},
    {"reserved label name",
     [](auto& r) {
       // Label names starting with two underscores are refused as reserved.
       r.AddCounters("a", "h", {{"__x"}, {{"x"}}});
     }},
    {"label name repeated",
     [](auto& r) {
       // The same label name twice would give a series two values for one label.
       r.AddGauges("a", "h", {{"k", "k"}, {{"x", "y"}}});
     }},
    {"le on a histogram",
     [](auto& r) {
       // "le" is refused on histograms only, where the page already uses it for the bucket bound.
       r.AddHistograms("a", "h", kDurationBounds, {{"le"}, {{"1"}}});
     }},
    {"row too short",
     [](auto& r) {
       // Every row needs exactly one value per label name: here two names meet one value.
       r.AddCounters("a", "h", {{"k", "l"}, {{"x"}}});
     }},
    {"row too long",
     [](auto& r) {
       r.AddCounters("a", "h", {{"k"}, {{"x", "y"}}});
     }},
    {"row repeated",
     [](auto& r) {
       // Two equal rows would produce the same series twice on the page.
       r.AddCounters("a", "h", {{"k"}, {{"x"}, {"x"}}});
     }},
    {"no rows",
     [](auto& r) {
       // A labelled family needs at least one row.
       r.AddCounters("a", "h", {{"k"}, {}});
     }},
    {"empty reading", [](auto& r) { r.AddGaugeReading("a", "h", {}); }},
    {"empty readings",
     [](auto& r) {
       // An empty std::function as reading is refused at registration, not left to fail at the
       // next scrape.
       r.AddGaugeReadings("a", "h", {{"k"}, {{"x"}}}, {});
     }},
    {"bounds unsorted", [](auto& r) { r.AddHistogram("a", "h", kUnsortedBounds); }},
    {"bound repeated", [](auto& r) { r.AddHistogram("a", "h", kRepeatedBounds); }},
    {"bound infinite", [](auto& r) { r.AddHistogram("a", "h", kInfiniteBounds); }},
    {"bound NaN",
     [](auto& r) {
       // A NaN bound is refused on the labelled histogram too.
       r.AddHistograms("a", "h", kNaNBounds, {{"k"}, {{"x"}}});
     }},
};

class MetricRefusalTest : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(MetricRefusalTest, IsRefusedAndLeavesThePageAsItWas) {
  THalvernMetricRegistry registry;
  registry.AddCounter("before_total", "Registered first.");
  // The page is taken after the first registration so the comparison shows the refused call added
  // nothing, not even part of a family.
  const std::string page = registry.Text();
  EXPECT_THROW(GetParam().Register(registry), std::invalid_argument);
  EXPECT_EQ(registry.Text(), page);
}

// One test instance per entry of kRefusals.
INSTANTIATE_TEST_SUITE_P(Registrations, MetricRefusalTest, ::testing::ValuesIn(kRefusals));

}  // namespace
