// A metric family: one metric split by labels into series, one series per
// row of label values.
//
// The rows are fixed when the family is made (status classes, client kinds),
// so the served path picks its series by row number and never builds a
// label text:
//
//   enum { kStatus2xx, kStatus3xx, kStatus4xx, kStatus5xx };
//   requests.At(kStatus4xx).Increment();
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The label names of a family, and its rows of label values (each row one
// value per name). A family without labels has no names and one empty row.
struct THalvernMetricLabels {
  std::vector<std::string> Names;
  std::vector<std::vector<std::string>> Rows;
};

// Every combination of the values given for each name, the last name's
// values varying fastest: names {"class", "client"} with values
// {{"2xx", "5xx"}, {"browser", "app"}} give the rows 2xx/browser, 2xx/app,
// 5xx/browser, 5xx/app, so the row of the i-th class and j-th client is
// i * 2 + j.
THalvernMetricLabels MetricLabelCombinations(std::vector<std::string> names,
                                             const std::vector<std::vector<std::string>>& values);

// The series of a family, each a TValue (THalvernCounter, THalvernGauge,
// THalvernHistogram) made with the same constructor arguments; they keep
// their place for the family's life.
template <class TValue>
class THalvernMetricFamily {
 public:
  template <class... TArguments>
  explicit THalvernMetricFamily(size_t rows, const TArguments&... value_arguments) {
    FSeries.reserve(rows);
    for (size_t row = 0; row < rows; ++row) {
      FSeries.push_back(std::make_unique<TValue>(value_arguments...));
    }
  }
  THalvernMetricFamily(const THalvernMetricFamily&) = delete;
  THalvernMetricFamily& operator=(const THalvernMetricFamily&) = delete;

  // The series of a row; raises std::out_of_range for a row the family lacks.
  TValue& At(size_t row) { return *FSeries.at(row); }
  const TValue& At(size_t row) const { return *FSeries.at(row); }
  size_t Size() const { return FSeries.size(); }

 private:
  std::vector<std::unique_ptr<TValue>> FSeries;
};
