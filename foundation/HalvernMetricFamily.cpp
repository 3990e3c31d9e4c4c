#include "foundation/HalvernMetricFamily.h"

#include <utility>

THalvernMetricLabels MetricLabelCombinations(std::vector<std::string> names,
                                             const std::vector<std::vector<std::string>>& values) {
  THalvernMetricLabels labels{std::move(names), {{}}};
  // Each name's values multiply the rows so far, keeping their order, so
  // that the earlier names vary slower.
  for (const std::vector<std::string>& values_of_name : values) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(labels.Rows.size() * values_of_name.size());
    for (const std::vector<std::string>& row : labels.Rows) {
      for (const std::string& value : values_of_name) {
        rows.push_back(row);
        rows.back().push_back(value);
      }
    }
    labels.Rows = std::move(rows);
  }
  return labels;
}
