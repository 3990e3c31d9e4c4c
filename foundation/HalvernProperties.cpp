/*
 * Supplies the text conversions behind enumeration and set properties, plus the saturating
 * rounding used for comp values. It also provides the builder for properties that refuse to
 * stream. Sets are read as comma-separated identifiers, optionally inside brackets, and each
 * identifier maps to the bit of its ordinal.
 */
#include "foundation/HalvernProperties.h"

#include <cmath>
#include <limits>

#include "foundation/HalvernText.h"

namespace {

std::string Trim(const std::string& text) {
  // Strips only spaces and tabs; an all-blank text gives an empty string.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

[[noreturn]] void RaiseInvalidElement(const std::string& text) {
  throw EPropertyConvertError("Invalid property element: " + text);
}

}  // namespace

namespace halvern_detail {

int EnumOrdinal(const std::vector<std::string>& identifiers, const std::string& text) {
  const std::string name = Trim(text);
  // Linear search in which the first match wins when identifiers repeat.
  for (size_t i = 0; i < identifiers.size(); ++i) {
    if (SameTextAscii(identifiers[i], name)) return static_cast<int>(i);
  }
  RaiseInvalidElement(text);
}

std::string SetText(const std::vector<std::string>& identifiers, uint32_t members) {
  std::string text;
  // Only the first 32 identifiers can have a bit; for example, members 5 (bits 0 and 2) with
  // identifiers a, b and c give "a,c".
  for (size_t i = 0; i < identifiers.size() && i < 32; ++i) {
    if ((members & (1u << i)) == 0) continue;
    if (!text.empty()) text += ',';
    text += identifiers[i];
  }
  return text;
}

uint32_t SetMembers(const std::vector<std::string>& identifiers, const std::string& text) {
  std::string body = Trim(text);
  // One pair of brackets is removed, so "[a,b]" and "a,b" read alike.
  if (body.size() >= 2 && body.front() == '[' && body.back() == ']') {
    body = body.substr(1, body.size() - 2);
  }
  uint32_t members = 0;
  // An empty or blank body gives no members, so "[]" reads as 0.
  if (Trim(body).empty()) return members;
  size_t start = 0;
  while (true) {
    const size_t comma = body.find(',', start);
    // When no comma is found, npos as the length takes the rest of the body.
    const std::string name = body.substr(start, comma == std::string::npos ? comma : comma - start);
    const int ordinal = EnumOrdinal(identifiers, name);
    // Ordinals of 32 and above have no bit in a 32-bit mask, so they fail.
    if (ordinal >= 32) RaiseInvalidElement(name);
    // A repeated name sets the same bit again and changes nothing.
    members |= 1u << ordinal;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return members;
}

int64_t RoundToInt64(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // 2^63 is exactly representable as a double, so any value at or above it saturates.
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

}  // namespace halvern_detail

THalvernProperty HalvernProperty::Unsupported(const char* name) {
  // A std::string copy of the name is captured by both lambdas, so the message does not depend on
  // how long the name pointer lives.
  const std::string property_name = name;
  return THalvernProperty(
      name, pkUnsupported,
      [property_name](THalvernPersistent&, THalvernObjectWriter&) {
        throw EHalvernUnsupportedProperty(property_name);
      },
      [property_name](THalvernPersistent&, THalvernObjectReader&) {
        throw EHalvernUnsupportedProperty(property_name);
      });
}
