// The Prometheus text exposition format, version 0.0.4: the page a scrape of
// a service's metrics reads.
//
// A page is a list of metric families. Each starts with a "# HELP" and a
// "# TYPE" line, followed by its samples, one a line:
//
//   # HELP ferulan_requests_total Requests answered, by status class.
//   # TYPE ferulan_requests_total counter
//   ferulan_requests_total{class="2xx"} 1027
//
// The writer trusts its caller for the names (check them with the Is...Name
// functions first) and escapes help texts and label values itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The content type of the page, for the answer's header.
inline constexpr std::string_view kMetricTextContentType =
    "text/plain; version=0.0.4; charset=utf-8";

enum THalvernMetricType { mtCounter, mtGauge, mtHistogram };

// [a-zA-Z_:][a-zA-Z0-9_:]*
bool IsValidMetricName(std::string_view name);
// [a-zA-Z_][a-zA-Z0-9_]*, and not beginning with "__", which is reserved
// for the monitoring system's own labels.
bool IsValidLabelName(std::string_view name);

// A label value as it stands between the double quotes: backslash, double
// quote and line feed become \\, \" and \n.
std::string EscapeLabelValue(std::string_view value);
// A help text as it stands on its line: backslash and line feed become \\ and \n.
std::string EscapeHelpText(std::string_view help);

// Numbers as the page writes them, so that a reader gets back exactly the
// same value: whole numbers with all their digits, doubles in the shortest
// form that reads back unchanged ("0.1", "2.5e-05", "1e+300"), and the
// specials as +Inf, -Inf and NaN.
std::string MetricNumberText(uint64_t value);
std::string MetricNumberText(int64_t value);
std::string MetricNumberText(double value);

// The labels of one sample as they stand between its braces:
// name="value",name="value". `names` and `values` are equally long.
std::string MetricLabelsText(const std::vector<std::string>& names,
                             const std::vector<std::string>& values);

class THalvernMetricTextWriter {
 public:
  // Begins a family: its "# HELP" and "# TYPE" lines.
  void BeginFamily(std::string_view name, std::string_view help, THalvernMetricType type);
  // One sample line; `labels` as MetricLabelsText writes them, empty for none.
  void Sample(std::string_view name, std::string_view labels, uint64_t value);
  void Sample(std::string_view name, std::string_view labels, int64_t value);
  void Sample(std::string_view name, std::string_view labels, double value);

  const std::string& Text() const { return FText; }

 private:
  void SampleLine(std::string_view name, std::string_view labels, const std::string& value);

  std::string FText;
};
