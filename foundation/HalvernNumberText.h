// Decimal text of numbers, as the platform's run-time library writes and
// reads it: integers in plain decimal, floating-point values in the general
// format with 15 significant digits (18 for extended) and the decimal
// separator of the format settings, currency with at most four decimals.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/HalvernCurrency.h"
#include "platform/FormatSettings.h"

// The messages of a text that is not a number; %s is the text.
inline constexpr const char* kInvalidIntegerText = "'%s' is not a valid integer value";
inline constexpr const char* kInvalidFloatText = "'%s' is not a valid floating point value";

std::string IntToStr(int64_t value);
std::string UIntToStr(uint64_t value);

// Decimal text, optional sign, surrounding blanks and a "$"/"0x" hex form
// allowed; anything else, or a value outside the 32-bit (64-bit) range,
// fails with EConvertError "'%s' is not a valid integer value". Hex text is
// the bit pattern of the value: "$FFFFFFFF" is -1 for StrToInt.
int32_t StrToInt(const std::string& text);
int64_t StrToInt64(const std::string& text);
bool TryStrToInt(const std::string& text, int32_t& value);
bool TryStrToInt64(const std::string& text, int64_t& value);

// General format: "1,5", "100", "1E20", "1,23456789012346E-5", "NAN", "INF", "-INF".
// The value is rounded to the precision (15 digits, 7 for single, 18 for
// extended) and trailing zeros are dropped. The exponent form is used when
// the power of ten of the leading digit is at least the precision or below
// -4 (0,0001 is written plainly, 0,00001 as "1E-5"). Both zeros give "0".
std::string FloatToStr(double value, const TFormatSettings& settings = HalvernFormatSettings());
std::string SingleToStr(float value, const TFormatSettings& settings = HalvernFormatSettings());
std::string ExtendedToStr(long double value,
                          const TFormatSettings& settings = HalvernFormatSettings());
// Accepts an optional sign, digits with the decimal separator, an exponent
// ("E-5"), surrounding blanks; fails with EConvertError
// "'%s' is not a valid floating point value", also for a value beyond the
// type's range. A value below the smallest subnormal reads as zero.
double StrToFloat(const std::string& text,
                  const TFormatSettings& settings = HalvernFormatSettings());
long double StrToExtended(const std::string& text,
                          const TFormatSettings& settings = HalvernFormatSettings());
bool TryStrToFloat(const std::string& text, double& value,
                   const TFormatSettings& settings = HalvernFormatSettings());

// "1,5", "-0,0001", "12345"; never an exponent.
std::string CurrToStr(TCurrency value, const TFormatSettings& settings = HalvernFormatSettings());
// Reads the text of StrToFloat exactly from its decimal digits and rounds
// halves away from zero to ten-thousandths. Fails with EConvertError
// "'%s' is not a valid floating point value", also outside the 64-bit range.
TCurrency StrToCurr(const std::string& text,
                    const TFormatSettings& settings = HalvernFormatSettings());
