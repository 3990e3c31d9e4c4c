// TDateTime: a date and time as a double of days since 1899-12-30 00:00;
// the fraction is the time of day. This is the form used on the wire and in
// files. Local time is the process time zone (TZ).
#pragma once

#include <cstdint>
#include <string>

#include "platform/FormatSettings.h"

using TDateTime = double;

struct THalvernDateParts {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Fails with EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(const THalvernDateParts& parts);
// Splits a date-time into its parts (milliseconds rounded). Fails with
// EConvertError for values outside years 1..9999 or NaN.
THalvernDateParts DecodeDateTime(TDateTime value);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime value);

TDateTime Now();   // local time
TDateTime Date();  // local date, time 0

// Formats with Delphi-style patterns: d dd ddd dddd m mm mmm mmmm yy yyyy
// h hh n nn s ss z zzz am/pm, '/' and ':' as the separators of `settings`,
// quoted text '...' or "..." literally.
std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings = HalvernFormatSettings());

// The date part in the short date format ("dd.mm.yyyy" by default).
std::string DateToStr(TDateTime value, const TFormatSettings& settings = HalvernFormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = HalvernFormatSettings());
std::string DateTimeToStr(TDateTime value,
                          const TFormatSettings& settings = HalvernFormatSettings());

// Parses a date written in the order of the short date format with its date
// separator ("13.12.2026"; a two-digit year is taken as 20xx/19xx around the
// current century). Fails with EConvertError "'%s' is not a valid date".
TDateTime StrToDate(const std::string& text,
                    const TFormatSettings& settings = HalvernFormatSettings());
bool TryStrToDate(const std::string& text, TDateTime& value,
                  const TFormatSettings& settings = HalvernFormatSettings());
