// The samples of a metrics page as the real parser read them
// (support/MetricsPageParser.h), looked up by name and labels.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The value of the sample `name` with `labels` as the parser writes them
// (JSON with sorted keys: "{}", "{\"status\": \"405\"}"); empty when the
// page lacks it.
inline std::optional<double> SampleValue(const std::vector<std::string>& parsed,
                                         const std::string& name,
                                         const std::string& labels = "{}") {
  const std::string prefix = "[\"sample\", \"" + name + "\", " + labels + ", ";
  for (const std::string& line : parsed) {
    if (line.starts_with(prefix) && line.ends_with("]")) {
      return std::stod(line.substr(prefix.size(), line.size() - prefix.size() - 1));
    }
  }
  return std::nullopt;
}

// Whether the page has the family `name` (of any type).
inline bool HasFamily(const std::vector<std::string>& parsed, const std::string& name) {
  const std::string prefix = "[\"family\", \"" + name + "\", ";
  for (const std::string& line : parsed) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}
