/*
 * Builds the text exposition page: it checks metric and label names, escapes help texts and label
 * values, and writes numbers so that they read back unchanged. THalvernMetricTextWriter appends to
 * a single string, so a caller writes BeginFamily for each family and then that family's Sample
 * lines. Label text is built by MetricLabelsText before it is passed to Sample.
 */
#include "foundation/HalvernMetricText.h"

#include <charconv>
#include <cmath>

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// Whether `name` is made of ASCII letters, digits and underscores (and
// colons when `colons`), and does not begin with a digit.
bool IsNameOf(std::string_view name, bool colons) {
  // An empty name fails here, and so does one that starts with a digit, such as "9lives".
  if (name.empty() || IsAsciiDigit(name.front())) return false;
  for (char c : name) {
    const bool allowed = IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || (colons && c == ':');
    if (!allowed) return false;
  }
  return true;
}

// `text` with each backslash and line feed, and each double quote when
// `quote_too`, written as its escape.
std::string Escaped(std::string_view text, bool quote_too) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '"' && quote_too) {
      escaped += "\\\"";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

template <class TNumber>
std::string CharsOf(TNumber value) {
  char buffer[32];  // the longest double in shortest form takes 24
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

const char* TypeName(THalvernMetricType type) {
  switch (type) {
    case mtCounter:
      return "counter";
    case mtGauge:
      return "gauge";
    case mtHistogram:
      return "histogram";
  }
  // Only a value outside the three enumerators reaches this line.
  return "untyped";
}

}  // namespace

bool IsValidMetricName(std::string_view name) {
  return IsNameOf(name, true);
}

bool IsValidLabelName(std::string_view name) {
  // Both rules must hold: "_x" passes, but "__name" fails because of the reserved prefix.
  return IsNameOf(name, false) && !name.starts_with("__");
}

std::string EscapeLabelValue(std::string_view value) {
  return Escaped(value, true);
}

std::string EscapeHelpText(std::string_view help) {
  return Escaped(help, false);
}

std::string MetricNumberText(uint64_t value) {
  return CharsOf(value);
}

std::string MetricNumberText(int64_t value) {
  return CharsOf(value);
}

std::string MetricNumberText(double value) {
  // The specials are handled first because to_chars would write "nan" or "inf", while the page
  // spells them "NaN", "+Inf" and "-Inf".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Without a format, to_chars writes the shortest text that reads back as
  // the same double.
  return CharsOf(value);
}

std::string MetricLabelsText(const std::vector<std::string>& names,
                             const std::vector<std::string>& values) {
  std::string text;
  // The loop is bounded by `names`, so `values` must be at least as long. Names are written
  // without escaping. For example, names {"class"} and values {"2\"x"} give class="2\"x".
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ',';
    text += names[i];
    text += "=\"";
    text += EscapeLabelValue(values[i]);
    text += '"';
  }
  return text;
}

void THalvernMetricTextWriter::BeginFamily(std::string_view name, std::string_view help,
                                           THalvernMetricType type) {
  // Only the help text is escaped; the name goes in as given, so it must be checked first.
  FText += "# HELP ";
  FText += name;
  FText += ' ';
  FText += EscapeHelpText(help);
  FText += "\n# TYPE ";
  FText += name;
  FText += ' ';
  FText += TypeName(type);
  FText += '\n';
}

void THalvernMetricTextWriter::Sample(std::string_view name, std::string_view labels,
                                      uint64_t value) {
  SampleLine(name, labels, MetricNumberText(value));
}

void THalvernMetricTextWriter::Sample(std::string_view name, std::string_view labels,
                                      int64_t value) {
  SampleLine(name, labels, MetricNumberText(value));
}

void THalvernMetricTextWriter::Sample(std::string_view name, std::string_view labels,
                                      double value) {
  SampleLine(name, labels, MetricNumberText(value));
}

void THalvernMetricTextWriter::SampleLine(std::string_view name, std::string_view labels,
                                          const std::string& value) {
  FText += name;
  // With empty labels the braces are left out, so a sample reads "up 1".
  if (!labels.empty()) {
    FText += '{';
    FText += labels;
    FText += '}';
  }
  FText += ' ';
  FText += value;
  FText += '\n';
}
