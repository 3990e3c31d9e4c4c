/*
 * Keeps a list of metric families and writes them all as one metric text. Each Add method builds a
 * family whose constructor checks the name and labels and renders each row's label text once; Add
 * then refuses a name already taken and stores the family under FLock. Counter, gauge and
 * histogram families own series handed back to the caller for updating, while gauge readings call
 * a function per row at each scrape. The single-series methods use a family without labels and
 * return its row 0.
 */
#include "foundation/HalvernMetricRegistry.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include "foundation/HalvernMetricText.h"

namespace {

// Made on first use, not when a library that links the registry is loaded.
const THalvernMetricLabels& NoLabels() {
  static const THalvernMetricLabels labels{{}, {{}}};
  return labels;
}

// Every refusal is a std::invalid_argument whose message starts with the quoted metric name.
[[noreturn]] void Refuse(std::string_view name, const std::string& reason) {
  throw std::invalid_argument("metric \"" + std::string(name) + "\": " + reason);
}

void CheckLabels(std::string_view name, THalvernMetricType type,
                 const THalvernMetricLabels& labels) {
  // Views into labels.Names, which outlives this call; a repeated name fails the insert.
  std::set<std::string_view> names;
  for (const std::string& label : labels.Names) {
    if (!IsValidLabelName(label)) Refuse(name, "\"" + label + "\" is not a label name");
    // A histogram's buckets carry their bound in "le".
    if (type == mtHistogram && label == "le") Refuse(name, "a histogram has no label \"le\"");
    if (!names.insert(label).second) Refuse(name, "the label \"" + label + "\" is repeated");
  }
  // A family without labels still needs one empty row, as NoLabels gives; zero rows would leave it
  // with no series.
  if (labels.Rows.empty()) Refuse(name, "a family needs at least one row of label values");
  std::set<std::vector<std::string>> rows;
  for (const std::vector<std::string>& row : labels.Rows) {
    // Values match names by position, so the counts must agree; two equal rows would write two
    // series with the same labels.
    if (row.size() != labels.Names.size()) Refuse(name, "a row needs one value per label");
    if (!rows.insert(row).second) Refuse(name, "a row of label values is repeated");
  }
}

// `first` and `second` as one label text.
std::string JoinedLabels(const std::string& first, const std::string& second) {
  // Without labels the row text is empty and a bucket gets only its le label; otherwise le follows
  // the row's labels after a comma.
  return first.empty() ? second : first + "," + second;
}

}  // namespace

// The checked name and help of a family, the label text of each of its
// rows, and how its series are written.
class THalvernRegisteredFamily {
 public:
  THalvernRegisteredFamily(std::string_view name, std::string_view help, THalvernMetricType type,
                           const THalvernMetricLabels& labels)
      : FName(name), FHelp(help), FType(type) {
    // A refusal throws from the constructor, so no family exists and the registry stays unchanged.
    if (!IsValidMetricName(name)) Refuse(name, "not a metric name");
    CheckLabels(name, type, labels);
    for (const std::vector<std::string>& row : labels.Rows) {
      // Kept in row order, so row i of the series and LabelsOf(i) describe the same series.
      FRowLabels.push_back(MetricLabelsText(labels.Names, row));
    }
  }
  virtual ~THalvernRegisteredFamily() = default;

  const std::string& Name() const { return FName; }

  void Write(THalvernMetricTextWriter& writer) const {
    writer.BeginFamily(FName, FHelp, FType);
    WriteSeries(writer);
  }

 protected:
  virtual void WriteSeries(THalvernMetricTextWriter& writer) const = 0;

  size_t Rows() const { return FRowLabels.size(); }
  const std::string& LabelsOf(size_t row) const { return FRowLabels[row]; }

 private:
  std::string FName;
  std::string FHelp;
  THalvernMetricType FType;
  std::vector<std::string> FRowLabels;
};

namespace {

// Counters and gauges: one sample a row.
template <class TValue>
class TValueFamily : public THalvernRegisteredFamily {
 public:
  // One series per row, so a row number given to Family().At matches the label rows the base
  // checked.
  TValueFamily(std::string_view name, std::string_view help, THalvernMetricType type,
               const THalvernMetricLabels& labels)
      : THalvernRegisteredFamily(name, help, type, labels), FFamily(labels.Rows.size()) {}

  THalvernMetricFamily<TValue>& Family() { return FFamily; }

 protected:
  void WriteSeries(THalvernMetricTextWriter& writer) const override {
    for (size_t row = 0; row < Rows(); ++row) {
      writer.Sample(Name(), LabelsOf(row), FFamily.At(row).Value());
    }
  }

 private:
  THalvernMetricFamily<TValue> FFamily;
};

class TReadingFamily : public THalvernRegisteredFamily {
 public:
  TReadingFamily(std::string_view name, std::string_view help, const THalvernMetricLabels& labels,
                 std::function<double(size_t row)> read)
      : THalvernRegisteredFamily(name, help, mtGauge, labels), FRead(std::move(read)) {
    // Runs after the base's checks, so name and label errors come first.
    if (!FRead) Refuse(name, "a gauge reading needs a function that reads it");
  }

 protected:
  void WriteSeries(THalvernMetricTextWriter& writer) const override {
    for (size_t row = 0; row < Rows(); ++row) writer.Sample(Name(), LabelsOf(row), FRead(row));
  }

 private:
  std::function<double(size_t row)> FRead;
};

// Histograms: per row a sample for each bucket, the sum and the count.
class THistogramFamily : public THalvernRegisteredFamily {
 public:
  // Name() is usable in these initializers because the base is constructed first; every row's
  // histogram gets the same bounds.
  THistogramFamily(std::string_view name, std::string_view help,
                   std::span<const double> upper_bounds, const THalvernMetricLabels& labels)
      : THalvernRegisteredFamily(name, help, mtHistogram, labels),
        FFamily(labels.Rows.size(), upper_bounds),
        FBucketName(Name() + "_bucket"),
        FSumName(Name() + "_sum"),
        FCountName(Name() + "_count") {
    // The label texts of the buckets are made once, not at each scrape.
    FBucketLabels.resize(Rows());
    for (size_t row = 0; row < Rows(); ++row) {
      for (double bound : upper_bounds) {
        FBucketLabels[row].push_back(
            JoinedLabels(LabelsOf(row), "le=\"" + MetricNumberText(bound) + "\""));
      }
      // Each row ends with the +Inf bucket after its bounds, so it has one label text more than
      // there are bounds.
      FBucketLabels[row].push_back(JoinedLabels(LabelsOf(row), "le=\"+Inf\""));
    }
  }

  THalvernMetricFamily<THalvernHistogram>& Family() { return FFamily; }

 protected:
  void WriteSeries(THalvernMetricTextWriter& writer) const override {
    for (size_t row = 0; row < Rows(); ++row) {
      const THalvernHistogram::TReading reading = FFamily.At(row).Read();
      for (size_t bucket = 0; bucket < reading.CumulativeCounts.size(); ++bucket) {
        // The bucket at index i is paired with the label text built for the same index in the
        // constructor.
        writer.Sample(FBucketName, FBucketLabels[row][bucket], reading.CumulativeCounts[bucket]);
      }
      writer.Sample(FSumName, LabelsOf(row), reading.Sum);
      writer.Sample(FCountName, LabelsOf(row), reading.Count);
    }
  }

 private:
  THalvernMetricFamily<THalvernHistogram> FFamily;
  std::string FBucketName;
  std::string FSumName;
  std::string FCountName;
  std::vector<std::vector<std::string>> FBucketLabels;  // per row, per bucket
};

}  // namespace

template <typename TFamily>
auto& THalvernMetricRegistry::AddAndReturnSeries(std::unique_ptr<TFamily> family) {
  // The reference is taken before the family moves into Add, which leaves the local pointer empty;
  // the heap object then lives in FFamilies. If Add refuses the name, the family is destroyed and
  // the exception leaves before any reference is returned.
  auto& series = family->Family();
  Add(std::move(family));
  return series;
}

THalvernMetricRegistry::THalvernMetricRegistry() = default;
THalvernMetricRegistry::~THalvernMetricRegistry() = default;

THalvernCounter& THalvernMetricRegistry::AddCounter(std::string_view name, std::string_view help) {
  // NoLabels has exactly one row, so the only series is row 0.
  return AddCounters(name, help, NoLabels()).At(0);
}

THalvernMetricFamily<THalvernCounter>& THalvernMetricRegistry::AddCounters(
    std::string_view name, std::string_view help, const THalvernMetricLabels& labels) {
  return AddAndReturnSeries(
      std::make_unique<TValueFamily<THalvernCounter>>(name, help, mtCounter, labels));
}

THalvernGauge& THalvernMetricRegistry::AddGauge(std::string_view name, std::string_view help) {
  return AddGauges(name, help, NoLabels()).At(0);
}

THalvernMetricFamily<THalvernGauge>& THalvernMetricRegistry::AddGauges(
    std::string_view name, std::string_view help, const THalvernMetricLabels& labels) {
  return AddAndReturnSeries(
      std::make_unique<TValueFamily<THalvernGauge>>(name, help, mtGauge, labels));
}

void THalvernMetricRegistry::AddGaugeReading(std::string_view name, std::string_view help,
                                             std::function<double()> read) {
  // Checked here because the wrapping lambda below is never empty, so TReadingFamily's own check
  // could not see an empty `read`.
  if (!read) Refuse(name, "a gauge reading needs a function that reads it");
  AddGaugeReadings(name, help, NoLabels(), [read = std::move(read)](size_t) { return read(); });
}

void THalvernMetricRegistry::AddGaugeReadings(std::string_view name, std::string_view help,
                                              const THalvernMetricLabels& labels,
                                              std::function<double(size_t row)> read) {
  Add(std::make_unique<TReadingFamily>(name, help, labels, std::move(read)));
}

THalvernHistogram& THalvernMetricRegistry::AddHistogram(std::string_view name,
                                                        std::string_view help,
                                                        std::span<const double> upper_bounds) {
  return AddHistograms(name, help, upper_bounds, NoLabels()).At(0);
}

THalvernMetricFamily<THalvernHistogram>& THalvernMetricRegistry::AddHistograms(
    std::string_view name, std::string_view help, std::span<const double> upper_bounds,
    const THalvernMetricLabels& labels) {
  return AddAndReturnSeries(std::make_unique<THistogramFamily>(name, help, upper_bounds, labels));
}

std::string THalvernMetricRegistry::Text() const {
  // The lock is held for the whole walk, so no family is added mid-write; families appear in the
  // order they were added.
  THalvernMetricTextWriter writer;
  THalvernLockGuard guard(FLock);
  for (const std::unique_ptr<THalvernRegisteredFamily>& family : FFamilies) family->Write(writer);
  return writer.Text();
}

void THalvernMetricRegistry::Add(std::unique_ptr<THalvernRegisteredFamily> family) {
  THalvernLockGuard guard(FLock);
  // Names are compared across all kinds of family, so a counter and a gauge cannot share one;
  // check and push_back happen under one lock.
  const bool taken = std::any_of(FFamilies.begin(), FFamilies.end(), [&](const auto& other) {
    return other->Name() == family->Name();
  });
  if (taken) Refuse(family->Name(), "the name is taken already");
  FFamilies.push_back(std::move(family));
}
