/*
 * Splits dotted version texts into four numbers and compares them part by part, major first, to
 * decide whether an offered setup is newer.
 */
#include "update/HalvernVersionCompare.h"

#include <array>
#include <string>

#include "foundation/HalvernNumberText.h"

namespace {

using TVersionParts = std::array<int64_t, 4>;

TVersionParts VersionParts(std::string_view text) {
  TVersionParts parts{};
  for (int64_t& part : parts) {
    const size_t dot = text.find('.');
    int64_t value = 0;
    // A part that TryStrToInt64 does not accept, such as "beta", counts as 0.
    part = TryStrToInt64(std::string(text.substr(0, dot)), value) ? value : 0;
    // Without another dot, the remaining parts stay 0, so "6.1" gives 6, 1, 0, 0.
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

int64_t CompareVersions(std::string_view a, std::string_view b) {
  const TVersionParts left = VersionParts(a);
  const TVersionParts right = VersionParts(b);
  for (size_t i = 0; i + 1 < left.size(); ++i) {
    // The first differing part decides: "6.1" against "6.0.9" returns 1 from the minor part.
    if (left[i] != right[i]) return left[i] - right[i];
  }
  return left.back() - right.back();
}
