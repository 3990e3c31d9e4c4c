#include "foundation/HalvernNumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>

#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernExceptions.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// --- integers -----------------------------------------------------------------

// Reads digits of `base` into `magnitude`; false when there are none, when
// one is not a digit of the base, or when the value exceeds `limit`.
bool ParseMagnitude(std::string_view digits, int base, uint64_t limit, uint64_t& magnitude) {
  if (digits.empty()) return false;
  magnitude = 0;
  for (const char c : digits) {
    const int digit = base == 16 ? HexDigitValue(c) : (IsDigit(c) ? c - '0' : -1);
    if (digit < 0) return false;
    if (magnitude > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      return false;
    }
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return true;
}

// Parses an integer of `bits` bits (32 or 64). A decimal value must lie in
// the signed range; a hexadecimal one ("$FF", "0xFF") is the bit pattern of
// the value, so "$FFFFFFFF" is -1 as a 32-bit value and colours written with
// "%x" read back.
bool ParseInteger(std::string_view text, int bits, int64_t& value) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const uint64_t signed_max = (uint64_t{1} << (bits - 1)) - 1;
  uint64_t magnitude = 0;
  if (!text.empty() && text.front() == '$') {
    if (!ParseMagnitude(text.substr(1), 16, signed_max * 2 + 1, magnitude)) return false;
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (!ParseMagnitude(text.substr(2), 16, signed_max * 2 + 1, magnitude)) return false;
  } else {
    if (!ParseMagnitude(text, 10, negative ? signed_max + 1 : signed_max, magnitude)) return false;
  }
  if (negative) magnitude = ~magnitude + 1;
  // Narrow to the type's width first so that the sign bit of a 32-bit
  // pattern becomes the sign.
  value = bits == 32 ? static_cast<int32_t>(static_cast<uint32_t>(magnitude))
                     : static_cast<int64_t>(magnitude);
  return true;
}

[[noreturn]] void ThrowNotAnInteger(const std::string& text) {
  throw EConvertError(HalvernBuiltInFormat(kInvalidIntegerText, {text}));
}

// --- floating point -----------------------------------------------------------

// A decimal number as it was written: the value is
// (-1)^Negative * Digits * 10^Exponent, with Digits free of leading and
// trailing zeros (empty for zero).
struct TDecimalText {
  bool Negative = false;
  std::string Digits;
  int64_t Exponent = 0;
};

// Reads an optional exponent sign and its digits; a written exponent beyond
// any representable value saturates, which keeps the arithmetic safe.
bool ParseExponent(std::string_view text, int64_t& exponent) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  constexpr int64_t kSaturated = 1'000'000'000'000;
  exponent = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return false;
    if (exponent < kSaturated) exponent = exponent * 10 + (c - '0');
  }
  if (negative) exponent = -exponent;
  return true;
}

// Blanks, sign, digits with at most one decimal separator, optional exponent,
// blanks: nothing else.
bool ParseDecimalText(std::string_view text, char decimal_separator, TDecimalText& number) {
  text = TrimBlanks(text);
  number = TDecimalText{};
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    number.Negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string all_digits;
  size_t fraction_digits = 0;
  bool seen_separator = false;
  size_t pos = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (IsDigit(c)) {
      all_digits += c;
      if (seen_separator) ++fraction_digits;
    } else if (c == decimal_separator && !seen_separator) {
      seen_separator = true;
    } else {
      break;
    }
  }
  if (all_digits.empty()) return false;
  int64_t written_exponent = 0;
  if (pos < text.size()) {
    if (text[pos] != 'e' && text[pos] != 'E') return false;
    if (!ParseExponent(text.substr(pos + 1), written_exponent)) return false;
  }
  const size_t first = all_digits.find_first_not_of('0');
  if (first == std::string::npos) return true;  // zero
  const size_t last = all_digits.find_last_not_of('0');
  number.Digits = all_digits.substr(first, last - first + 1);
  number.Exponent = written_exponent - static_cast<int64_t>(fraction_digits) +
                    static_cast<int64_t>(all_digits.size() - 1 - last);
  return true;
}

// The power of ten of the leading digit (1.5 -> 0, 0.01 -> -2).
int64_t LeadingDigitExponent(const TDecimalText& number) {
  return number.Exponent + static_cast<int64_t>(number.Digits.size()) - 1;
}

// Converts with correct rounding through std::from_chars, which reads the
// same in every locale. Values below the smallest subnormal become zero;
// values above the type's range are an error.
template <typename TFloat>
bool DecimalToFloat(const TDecimalText& number, TFloat& value) {
  const TFloat sign = number.Negative ? TFloat(-1) : TFloat(1);
  // Far outside every floating-point range: decide without building a text
  // with a huge exponent.
  constexpr int64_t kBeyondAnyRange = 100000;
  if (number.Digits.empty() || LeadingDigitExponent(number) < -kBeyondAnyRange) {
    value = sign * TFloat(0);
    return true;
  }
  if (LeadingDigitExponent(number) > kBeyondAnyRange) return false;
  const std::string normalised = number.Digits + 'e' + std::to_string(number.Exponent);
  TFloat magnitude = 0;
  const auto result =
      std::from_chars(normalised.data(), normalised.data() + normalised.size(), magnitude);
  if (result.ec == std::errc::result_out_of_range) {
    if (LeadingDigitExponent(number) > 0) return false;
    magnitude = 0;
  } else if (result.ec != std::errc() || std::isinf(magnitude)) {
    return false;
  }
  value = sign * magnitude;
  return true;
}

[[noreturn]] void ThrowNotAFloat(const std::string& text) {
  throw EConvertError(HalvernBuiltInFormat(kInvalidFloatText, {text}));
}

// Rewrites the "%.*e" text of a finite non-zero value ("-1.50000e+07") in the
// general format: trailing zeros dropped, the decimal separator of the
// settings, plain digits while the leading digit's exponent lies in
// -4 .. precision-1, otherwise "1,5E7".
std::string GeneralFromScientific(std::string_view scientific, int precision,
                                  const TFormatSettings& settings) {
  std::string result;
  if (scientific.front() == '-') {
    result += '-';
    scientific.remove_prefix(1);
  }
  const size_t exponent_mark = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, exponent_mark)) {
    if (IsDigit(c)) digits += c;
  }
  digits.erase(digits.find_last_not_of('0') + 1);
  const int exponent = std::atoi(std::string(scientific.substr(exponent_mark + 1)).c_str());

  if (exponent < -4 || exponent >= precision) {
    result += digits[0];
    if (digits.size() > 1) {
      result += settings.DecimalSeparator;
      result.append(digits, 1);
    }
    result += 'E';
    result += std::to_string(exponent);
  } else if (exponent < 0) {
    result += '0';
    result += settings.DecimalSeparator;
    result.append(static_cast<size_t>(-exponent - 1), '0');
    result += digits;
  } else {
    const size_t integer_digits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= integer_digits) {
      result += digits;
      result.append(integer_digits - digits.size(), '0');
    } else {
      result.append(digits, 0, integer_digits);
      result += settings.DecimalSeparator;
      result.append(digits, integer_digits);
    }
  }
  return result;
}

// The special values and zero (of either sign) have fixed texts.
bool SpecialFloatText(long double value, std::string& text) {
  if (std::isnan(value)) {
    text = "NAN";
  } else if (std::isinf(value)) {
    text = value > 0 ? "INF" : "-INF";
  } else if (value == 0) {
    text = "0";
  } else {
    return false;
  }
  return true;
}

// --- currency -----------------------------------------------------------------

// The currency value of an exact decimal number, rounded half away from
// zero to ten-thousandths; false outside the 64-bit range.
bool DecimalToCurrency(const TDecimalText& number, TCurrency& value) {
  if (number.Digits.empty()) {
    value = TCurrency{};
    return true;
  }
  const int64_t shift = number.Exponent + 4;  // power of ten of the last digit, in units
  const uint64_t limit = number.Negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  // 2^63 has 19 digits; more integer digits than that can never fit.
  if (LeadingDigitExponent(number) + 4 >= 19) return false;
  uint64_t magnitude = 0;
  if (shift >= 0) {
    std::string integer_digits = number.Digits;
    integer_digits.append(static_cast<size_t>(shift), '0');
    if (!ParseMagnitude(integer_digits, 10, limit, magnitude)) return false;
  } else {
    const int64_t kept = static_cast<int64_t>(number.Digits.size()) + shift;
    if (kept > 0 &&
        !ParseMagnitude(std::string_view(number.Digits).substr(0, static_cast<size_t>(kept)), 10,
                        limit, magnitude)) {
      return false;
    }
    // The first dropped digit decides; it is a 0 when the digits begin
    // further right.
    const bool round_up = kept >= 0 && number.Digits[static_cast<size_t>(kept)] >= '5';
    if (round_up) {
      if (magnitude == limit) return false;
      ++magnitude;
    }
  }
  value.TenThousandths =
      number.Negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace

// --- integers -----------------------------------------------------------------

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

std::string UIntToStr(uint64_t value) {
  return std::to_string(value);
}

bool TryStrToInt(const std::string& text, int32_t& value) {
  int64_t wide = 0;
  if (!ParseInteger(text, 32, wide)) return false;
  value = static_cast<int32_t>(wide);
  return true;
}

bool TryStrToInt64(const std::string& text, int64_t& value) {
  return ParseInteger(text, 64, value);
}

int32_t StrToInt(const std::string& text) {
  int32_t value = 0;
  if (!TryStrToInt(text, value)) ThrowNotAnInteger(text);
  return value;
}

int64_t StrToInt64(const std::string& text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, value)) ThrowNotAnInteger(text);
  return value;
}

// --- floating point -----------------------------------------------------------

std::string FloatToStr(double value, const TFormatSettings& settings) {
  std::string text;
  if (SpecialFloatText(value, text)) return text;
  // printf rounds the binary value to 15 decimal digits correctly.
  char scientific[64];
  std::snprintf(scientific, sizeof scientific, "%.*e", 14, value);
  return GeneralFromScientific(scientific, 15, settings);
}

std::string SingleToStr(float value, const TFormatSettings& settings) {
  std::string text;
  if (SpecialFloatText(value, text)) return text;
  char scientific[64];
  std::snprintf(scientific, sizeof scientific, "%.*e", 6, static_cast<double>(value));
  return GeneralFromScientific(scientific, 7, settings);
}

std::string ExtendedToStr(long double value, const TFormatSettings& settings) {
  std::string text;
  if (SpecialFloatText(value, text)) return text;
  char scientific[80];
  std::snprintf(scientific, sizeof scientific, "%.*Le", 17, value);
  return GeneralFromScientific(scientific, 18, settings);
}

bool TryStrToFloat(const std::string& text, double& value, const TFormatSettings& settings) {
  TDecimalText number;
  return ParseDecimalText(text, settings.DecimalSeparator, number) && DecimalToFloat(number, value);
}

double StrToFloat(const std::string& text, const TFormatSettings& settings) {
  double value = 0;
  if (!TryStrToFloat(text, value, settings)) ThrowNotAFloat(text);
  return value;
}

long double StrToExtended(const std::string& text, const TFormatSettings& settings) {
  TDecimalText number;
  long double value = 0;
  if (!ParseDecimalText(text, settings.DecimalSeparator, number) ||
      !DecimalToFloat(number, value)) {
    ThrowNotAFloat(text);
  }
  return value;
}

// --- currency -----------------------------------------------------------------

std::string CurrToStr(TCurrency value, const TFormatSettings& settings) {
  const bool negative = value.TenThousandths < 0;
  // The magnitude is taken unsigned so that the most negative amount works.
  const uint64_t magnitude = negative ? ~static_cast<uint64_t>(value.TenThousandths) + 1
                                      : static_cast<uint64_t>(value.TenThousandths);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000 + 10000).substr(1);
  fraction.erase(fraction.find_last_not_of('0') + 1);
  if (!fraction.empty()) {
    text += settings.DecimalSeparator;
    text += fraction;
  }
  return text;
}

TCurrency StrToCurr(const std::string& text, const TFormatSettings& settings) {
  TDecimalText number;
  TCurrency value;
  if (!ParseDecimalText(text, settings.DecimalSeparator, number) ||
      !DecimalToCurrency(number, value)) {
    ThrowNotAFloat(text);
  }
  return value;
}
