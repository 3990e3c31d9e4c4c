#include "foundation/HalvernCurrency.h"

#include <cmath>
#include <limits>

TCurrency TCurrency::FromDouble(double value) {
  if (std::isnan(value)) return TCurrency{};
  // std::round rounds halves away from zero, as the currency type does.
  const double scaled = std::round(value * 10000.0);
  // 2^63 is exactly representable; every double below it converts safely.
  constexpr double kTwoPow63 = 9223372036854775808.0;
  if (scaled >= kTwoPow63) return TCurrency{std::numeric_limits<int64_t>::max()};
  if (scaled < -kTwoPow63) return TCurrency{std::numeric_limits<int64_t>::min()};
  return TCurrency{static_cast<int64_t>(scaled)};
}
