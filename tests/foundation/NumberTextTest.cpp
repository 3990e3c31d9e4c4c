// Decimal text of integers, floating-point values and currency amounts in
// the regional format.
#include "foundation/HalvernNumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "foundation/HalvernExceptions.h"

namespace {

// Default-constructed settings give the comma-decimal text the German cases expect; this switches
// to a point as decimal separator and a comma as thousand separator.
TFormatSettings EnglishSettings() {
  TFormatSettings settings;
  settings.DecimalSeparator = '.';
  settings.ThousandSeparator = ',';
  return settings;
}

// The message of the EConvertError the call raises ("" when it raises none).
template <typename TCall>
std::string ConvertErrorOf(TCall call) {
  // Only EConvertError is caught; any other exception passes through and fails the test.
  try {
    call();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "";
}

// --- integers -----------------------------------------------------------------

TEST(NumberTextInteger, IntToStr) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(UIntToStr(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
}

TEST(NumberTextInteger, ValidTexts) {
  const struct {
    const char* Text;
    int64_t Value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+42", 42},
      {"  42 ", 42},
      {"\t-7", -7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648LL},
      {"$1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"-$10", -16},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},  // the bit pattern of a 32-bit value
      {"$80000000", -2147483648LL},
  };
  // Each text must be accepted by both the throwing and the Try form with the same 32-bit value;
  // surrounding blanks, a leading plus, "$" or "0x" hex and leading zeros are all accepted, and
  // hex takes a 32-bit bit pattern so "$80000000" is the smallest int32.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(StrToInt(c.Text), c.Value);
    int32_t value = 0;
    EXPECT_TRUE(TryStrToInt(c.Text, value));
    EXPECT_EQ(value, c.Value);
  }
}

// Through the 64-bit reader "$FFFFFFFF" is 4294967295, while 16 hex digits give the bit pattern,
// so all ones read as -1.
TEST(NumberTextInteger, ValidTexts64) {
  const struct {
    const char* Text;
    int64_t Value;
  } cases[] = {
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"2147483648", 2147483648LL},
      {"$FFFFFFFF", 4294967295LL},
      {"$FFFFFFFFFFFFFFFF", -1},
      {"0x8000000000000000", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToInt64(c.Text), c.Value) << c.Text;
  }
}

// 32-bit overflow, nine hex digits, blanks or signs inside, decimal points and exponents are all
// refused, and the message quotes the text as given.
TEST(NumberTextInteger, InvalidTextsFailWithTheirText) {
  const char* const cases[] = {
      "",    " ",   "abc",        "2147483648", "-2147483649", "1 2",
      "1.0", "1,0", "$",          "0x",         "+",           "--1",
      "12a", "$G",  "$100000000", "1e3",        "- 1",         "99999999999999999999999"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ConvertErrorOf([&] { StrToInt(text); }),
              "'" + std::string(text) + "' is not a valid integer value");
    // On failure TryStrToInt must leave the output as it was, here 5.
    int32_t value = 5;
    EXPECT_FALSE(TryStrToInt(text, value));
    EXPECT_EQ(value, 5);
  }
  // One past each 64-bit limit and 17 hex digits fail; a bare "0x" fails here as well.
  const char* const cases64[] = {"9223372036854775808", "-9223372036854775809",
                                 "$10000000000000000", "0x"};
  for (const char* text : cases64) {
    EXPECT_EQ(ConvertErrorOf([&] { StrToInt64(text); }),
              "'" + std::string(text) + "' is not a valid integer value");
  }
}

// --- floating point -----------------------------------------------------------

struct TFloatTextCase {
  double Value;
  const char* German;
};

// Text has at most 15 significant digits, trailing zeros dropped; the exponent form appears for
// values below 1E-4 or from 1E15 up, with no plus sign or leading zeros in it. Rounding to 15
// digits can add a digit and move a value into the exponent form, as 999999999999999.9 becoming
// 1E15 shows.
const TFloatTextCase kFloatTexts[] = {
    {1.5, "1,5"},
    {100, "100"},
    {0.1, "0,1"},
    {1.0 / 3, "0,333333333333333"},
    {2.0 / 3, "0,666666666666667"},
    {123456789012345678.0, "1,23456789012346E17"},
    {0.00001, "1E-5"},
    {0.0001, "0,0001"},
    {0.000123, "0,000123"},
    {-2.5, "-2,5"},
    {0, "0"},
    {-0.0, "0"},
    {1e20, "1E20"},
    {1.5e-7, "1,5E-7"},
    {1.23456789012345678e-5, "1,23456789012346E-5"},
    {1e15, "1E15"},
    {999999999999999, "999999999999999"},
    {123.456, "123,456"},
    {0.1 + 0.2, "0,3"},
    {9.9999999999999995, "10"},  // rounding carries into a new digit
    {99999999999999.9, "99999999999999,9"},
    {99999999999999.99, "100000000000000"},  // 16 digits round up
    {999999999999999.9, "1E15"},
    {5e-324, "4,94065645841247E-324"},
    {std::numeric_limits<double>::max(), "1,79769313486232E308"},
    {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    {std::numeric_limits<double>::infinity(), "INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
};

TEST(NumberTextFloat, FloatToStr) {
  const TFormatSettings german;
  for (const TFloatTextCase& c : kFloatTexts) {
    // Default settings, so the comma is the decimal separator.
    EXPECT_EQ(FloatToStr(c.Value, german), c.German) << c.German;
  }
}

TEST(NumberTextFloat, SingleAndExtendedPrecision) {
  const TFormatSettings german;
  // Single precision rounds to 7 significant digits, so 0.1f prints as 0,1 despite its binary
  // error.
  EXPECT_EQ(SingleToStr(0.1f, german), "0,1");
  EXPECT_EQ(SingleToStr(1.0f / 3, german), "0,3333333");
  EXPECT_EQ(SingleToStr(1234567.0f, german), "1234567");
  // 16777216 has 8 digits, one too many for 7, so it rounds to 1,677722 and switches to the
  // exponent form.
  EXPECT_EQ(SingleToStr(16777216.0f, german), "1,677722E7");
  EXPECT_EQ(SingleToStr(-0.0f, german), "0");
  EXPECT_EQ(ExtendedToStr(0.1L, german), "0,1");
  EXPECT_EQ(ExtendedToStr(100.0L, german), "100");
  // The 18-digit expectations hold only where long double carries a 64-bit mantissa; elsewhere
  // they are skipped.
  if (std::numeric_limits<long double>::digits >= 64) {
    EXPECT_EQ(ExtendedToStr(1.0L / 3, german), "0,333333333333333333");
    EXPECT_EQ(ExtendedToStr(1e17L + 1, german), "100000000000000001");
  }
}

TEST(NumberTextFloat, OtherDecimalSeparator) {
  // With English settings both writing and reading use the point, and a comma is refused in
  // reading.
  const TFormatSettings english = EnglishSettings();
  EXPECT_EQ(FloatToStr(1.5, english), "1.5");
  EXPECT_EQ(FloatToStr(-1.5e-7, english), "-1.5E-7");
  // The thousand separator is never inserted, even with one set.
  EXPECT_EQ(FloatToStr(1234567.25, english), "1234567.25");  // no thousand separators
  EXPECT_EQ(StrToFloat("1.5", english), 1.5);
  EXPECT_THROW(StrToFloat("1,5", english), EConvertError);
  EXPECT_THROW(StrToFloat("1,234.5", english), EConvertError);
}

TEST(NumberTextFloat, UsesTheProcessSettingsByDefault) {
  // HalvernFormatSettings returns the settings shared by the whole process; calls without explicit
  // settings follow changes to it at once.
  TFormatSettings& process = HalvernFormatSettings();
  const char saved = process.DecimalSeparator;
  EXPECT_EQ(FloatToStr(2.25), "2,25");
  EXPECT_EQ(StrToFloat("2,25"), 2.25);
  process.DecimalSeparator = '.';
  EXPECT_EQ(FloatToStr(2.25), "2.25");
  EXPECT_EQ(StrToFloat("2.25"), 2.25);
  // Restored after non-fatal EXPECTs only, so this line is always reached and later tests see the
  // original separator.
  process.DecimalSeparator = saved;
}

// Accepted forms include a missing digit on one side of the comma, a sign on the exponent, and
// leading zeros; an exponent that underflows gives 0, and a zero mantissa gives 0 whatever its
// exponent.
TEST(NumberTextFloat, StrToFloatValidTexts) {
  const TFormatSettings german;
  const struct {
    const char* Text;
    double Value;
  } cases[] = {
      {"1,5", 1.5},
      {" -2,5 ", -2.5},
      {"+3", 3},
      {"0,1", 0.1},
      {"1E20", 1e20},
      {"1,5e-7", 1.5e-7},
      {"1E+5", 1e5},
      {",5", 0.5},
      {"5,", 5},
      {"000123,4500", 123.45},
      {"0,333333333333333", 0.333333333333333},
      {"4,94065645841247E-324", 5e-324},
      {"1,79769313486232E308", std::numeric_limits<double>::infinity()},  // see below
      {"1E-400", 0},
      {"0E999999999999999999999", 0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    double value = 0;
    const bool ok = TryStrToFloat(c.Text, value, german);
    if (std::isinf(c.Value)) {
      // The rounded text of the largest double lies above it: out of range.
      EXPECT_FALSE(ok);
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ(value, c.Value);
    }
  }
  // A negative zero keeps its sign bit, which EXPECT_EQ against 0 would not show.
  EXPECT_TRUE(std::signbit(StrToFloat("-0", german)));
}

TEST(NumberTextFloat, StrToFloatInvalidTextsFailWithTheirText) {
  const TFormatSettings german;
  // The reader refuses NAN and INF although FloatToStr writes them, refuses overflow such as
  // 1E400, and refuses a point, hex, "$" and any trailing text.
  const char* const cases[] = {"",    " ",   "1.5", "1,5,0", "abc",    "1E",    "E5",
                               "1 5", "NAN", "INF", "1E400", "-1E400", "0x10",  "1E5,0",
                               "--1", ",",   "-",   "1e+",   "1,5 x",  "1E2.5", "$10"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ConvertErrorOf([&] { StrToFloat(text, german); }),
              "'" + std::string(text) + "' is not a valid floating point value");
    double value = 7;
    EXPECT_FALSE(TryStrToFloat(text, value, german));
    EXPECT_EQ(value, 7);
  }
}

// StrToExtended uses the same German rules but reads into long double.
TEST(NumberTextFloat, StrToExtended) {
  const TFormatSettings german;
  EXPECT_EQ(StrToExtended("0,1", german), 0.1L);
  EXPECT_EQ(StrToExtended("-1,5E3", german), -1500.0L);
  EXPECT_THROW(StrToExtended("0.1", german), EConvertError);
  // Exponents beyond the double range are checked only where long double reaches them.
  if (std::numeric_limits<long double>::max_exponent10 > 4000) {
    EXPECT_EQ(StrToExtended("1E400", german), 1e400L);
    EXPECT_EQ(ExtendedToStr(StrToExtended("1,25E-4000", german), german), "1,25E-4000");
  }
}

// The value a double has after rounding to 15 significant decimal digits.
double RoundedTo15Digits(double value) {
  char text[64];
  // "%.14e" writes one digit before the point and 14 after, 15 significant digits in all.
  std::snprintf(text, sizeof text, "%.14e", value);
  return std::strtod(text, nullptr);
}

// Random bit patterns cover all exponents, subnormals included.
TEST(NumberTextFloat, TextReadsBackAsTheValueRoundedTo15Digits) {
  const TFormatSettings german;
  const TFormatSettings english = EnglishSettings();
  // A fixed seed makes every run draw the same 200000 values, so a failure can be repeated.
  std::mt19937_64 random(20261213);
  int checked = 0;
  while (checked < 200000) {
    const uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    // Bit patterns for infinity or NaN are skipped and not counted, so exactly 200000 finite
    // values are checked.
    if (!std::isfinite(value)) continue;
    ++checked;
    const double expected = RoundedTo15Digits(value);
    const std::string german_text = FloatToStr(value, german);
    double read = 0;
    if (std::isinf(expected)) {
      // Just below the largest double: the rounded text is out of range.
      EXPECT_FALSE(TryStrToFloat(german_text, read, german)) << german_text;
      continue;
    }
    ASSERT_TRUE(TryStrToFloat(german_text, read, german)) << german_text;
    ASSERT_EQ(read, expected) << german_text;
    ASSERT_EQ(StrToFloat(FloatToStr(value, english), english), expected);
  }
}

// Values that already have at most 15 digits come back unchanged.
TEST(NumberTextFloat, ShortDecimalsReadBackExactly) {
  const TFormatSettings german;
  std::mt19937_64 random(42);
  // Mantissas of at most 15 digits times a power of ten; strtod gives the nearest double, and
  // writing and reading it again must return exactly that double.
  std::uniform_int_distribution<int64_t> mantissa(-999999999999999, 999999999999999);
  std::uniform_int_distribution<int> exponent(-300, 290);
  for (int i = 0; i < 20000; ++i) {
    const std::string text =
        std::to_string(mantissa(random)) + "E" + std::to_string(exponent(random));
    const double value = std::strtod(text.c_str(), nullptr);
    // ASSERT stops the test at the first failure, printing the generated text.
    ASSERT_EQ(StrToFloat(FloatToStr(value, german), german), value) << text;
  }
}

// --- currency -----------------------------------------------------------------

TEST(CurrencyValue, FromDoubleRoundsHalvesAwayFromZero) {
  // FromDouble scales to ten-thousandths, rounds halves away from zero, clamps values beyond the
  // int64 range, infinities included, to its ends, and maps NaN to 0.
  const struct {
    double Value;
    int64_t TenThousandths;
  } cases[] = {
      {1.5, 15000},
      {0.00005, 1},
      {-0.00005, -1},
      {0.00004, 0},
      {-0.00004, 0},
      {0.00025, 3},
      {-0.00025, -3},
      {1.23456789, 12346},
      {-1234.5, -12345000},
      {922337203685477.5807, std::numeric_limits<int64_t>::max()},  // 2^63 as a double
      {-922337203685477.5808, std::numeric_limits<int64_t>::min()},
      {1e300, std::numeric_limits<int64_t>::max()},
      {-1e300, std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  // A failure prints the input double for the case at hand.
  for (const auto& c : cases) {
    EXPECT_EQ(TCurrency::FromDouble(c.Value).TenThousandths, c.TenThousandths) << c.Value;
  }
  EXPECT_EQ(TCurrency{15000}.ToDouble(), 1.5);
}

TEST(CurrencyText, CurrToStr) {
  const TFormatSettings german;
  // The text keeps up to four decimals without trailing zeros, and reading it back must give the
  // same TenThousandths, including at both int64 ends.
  const struct {
    int64_t TenThousandths;
    const char* German;
  } cases[] = {
      {15000, "1,5"},
      {-1, "-0,0001"},
      {123450000, "12345"},
      {0, "0"},
      {10000, "1"},
      {1234, "0,1234"},
      {-10010, "-1,001"},
      {std::numeric_limits<int64_t>::max(), "922337203685477,5807"},
      {std::numeric_limits<int64_t>::min(), "-922337203685477,5808"},
  };
  // Each case is checked in both directions with the same settings.
  for (const auto& c : cases) {
    EXPECT_EQ(CurrToStr(TCurrency{c.TenThousandths}, german), c.German);
    EXPECT_EQ(StrToCurr(c.German, german).TenThousandths, c.TenThousandths) << c.German;
  }
  EXPECT_EQ(CurrToStr(TCurrency{15000}, EnglishSettings()), "1.5");
}

TEST(CurrencyText, StrToCurrIsExactAndRounds) {
  const TFormatSettings german;
  // StrToCurr works on the decimal digits themselves, rounding at the fifth decimal half away from
  // zero: "0,00015" is 1.5 ten-thousandths and becomes 2, and "922337203685477,58069" rounds up to
  // exactly the int64 maximum.
  const struct {
    const char* Text;
    int64_t TenThousandths;
  } cases[] = {
      {"0,00005", 1},
      {"-0,00005", -1},
      {"0,000049999", 0},
      // A double would round this to 0,00005 and then up.
      {"0,0000499999999999999999999", 0},
      {"0,00015", 2},  // exact, where the double 0.00015 gives 1
      {"1E3", 10000000},
      {"1,23456E2", 1234560},
      {"  -7  ", -70000},
      {"1E-100", 0},
      {"0E99999", 0},
      {"9,99995", 100000},
      {"922337203685477,58069", std::numeric_limits<int64_t>::max()},
      {"-922337203685477,58084", std::numeric_limits<int64_t>::min()},
      {"0,0000000000000000000000000000000000000000000000000000000000001", 0},
  };
  // A failure prints the input text of the case.
  for (const auto& c : cases) {
    EXPECT_EQ(StrToCurr(c.Text, german).TenThousandths, c.TenThousandths) << c.Text;
  }
  EXPECT_EQ(StrToCurr("1.5", EnglishSettings()).TenThousandths, 15000);
}

TEST(CurrencyText, StrToCurrInvalidOrOutOfRangeFails) {
  const TFormatSettings german;
  // Each text is malformed or lies outside int64 after rounding: "922337203685477,58075" rounds to
  // ,5808, one above the maximum, and 1E15 is 10^19 ten-thousandths. Out-of-range texts get the
  // same floating-point message as malformed ones.
  const char* const cases[] = {"",
                               "abc",
                               "1.5",
                               "1,5E",
                               "922337203685477,5808",
                               "922337203685477,58075",
                               "-922337203685477,58085",
                               "12345678901234567890",
                               "1E15",
                               "1E999999999999999999"};
  for (const char* text : cases) {
    EXPECT_EQ(ConvertErrorOf([&] { StrToCurr(text, german); }),
              "'" + std::string(text) + "' is not a valid floating point value")
        << text;
  }
}

}  // namespace
