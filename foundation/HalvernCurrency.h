// TCurrency: a fixed-point amount held as a signed 64-bit count of
// ten-thousandths (1.5 is 15000), as on the wire.
#pragma once

#include <cstdint>

struct TCurrency {
  int64_t TenThousandths = 0;

  // Rounds to the nearest ten-thousandth (halves away from zero); values
  // outside the 64-bit range saturate, NaN gives 0.
  static TCurrency FromDouble(double value);
  double ToDouble() const { return static_cast<double>(TenThousandths) / 10000.0; }

  friend bool operator==(TCurrency a, TCurrency b) = default;
};
