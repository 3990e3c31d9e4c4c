#include "foundation/HalvernDateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernNumberText.h"

namespace {

constexpr int64_t kMillisecondsPerDay = 86400000;
// 1970-01-01 as a day number since 1899-12-30.
constexpr int64_t kUnixEpochDay = 25569;
// 0001-01-01 and 9999-12-31 as day numbers.
constexpr int64_t kFirstDay = -693593;
constexpr int64_t kLastDay = 2958465;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar. The
// year is shifted to begin in March so that the leap day is the last day of
// the year, and counted in eras of 400 years (146097 days each).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The inverse of DaysFromCivil.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

// The day number and the millisecond of the day of a date-time. The time of
// day is the fraction in absolute terms, also before 1899-12-30 (-1.25 is
// the day -1 at 06:00), so the rounding to milliseconds works on the
// absolute value.
void SplitDateTime(TDateTime value, int64_t& day, int64_t& millisecond_of_day) {
  const double absolute_ms =
      std::round(std::fabs(value) * static_cast<double>(kMillisecondsPerDay));
  if (!(absolute_ms <= static_cast<double>((kLastDay + 1) * kMillisecondsPerDay))) {
    throw EConvertError("'" + FloatToStr(value) + "' is not a valid date and time");
  }
  const int64_t total_ms = static_cast<int64_t>(absolute_ms);
  day = total_ms / kMillisecondsPerDay;
  if (value < 0) day = -day;
  millisecond_of_day = total_ms % kMillisecondsPerDay;
  if (day < kFirstDay || day > kLastDay) {
    throw EConvertError("'" + FloatToStr(value) + "' is not a valid date and time");
  }
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

TDateTime DateFromValidParts(int year, int month, int day) {
  return static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDay);
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ZeroPadded(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

// --- formatting ---------------------------------------------------------------

bool IsAmPmAt(const std::string& format, size_t pos) {
  static constexpr char kAmPm[] = "am/pm";
  if (pos + 5 > format.size()) return false;
  for (size_t i = 0; i < 5; ++i) {
    if (AsciiLower(format[pos + i]) != kAmPm[i]) return false;
  }
  return true;
}

// Where the closing quote of the quoted text at `open` is (npos: none).
size_t ClosingQuote(const std::string& format, size_t open) {
  return format.find(format[open], open + 1);
}

// The hour is written on the 12-hour clock when an "am/pm" appears anywhere
// outside quoted text.
bool UsesTwelveHourClock(const std::string& format) {
  for (size_t pos = 0; pos < format.size(); ++pos) {
    const char c = format[pos];
    if (c == '\'' || c == '"') {
      pos = ClosingQuote(format, pos);
      if (pos == std::string::npos) return false;
    } else if (IsAmPmAt(format, pos)) {
      return true;
    }
  }
  return false;
}

// The number of characters from `pos` on that are the same letter.
size_t LetterRun(const std::string& format, size_t pos) {
  const char letter = AsciiLower(format[pos]);
  size_t end = pos + 1;
  while (end < format.size() && AsciiLower(format[end]) == letter) ++end;
  return end - pos;
}

class TDateTimeFormatter {
 public:
  TDateTimeFormatter(const std::string& format, TDateTime value, const TFormatSettings& settings)
      : FFormat(format),
        FParts(DecodeDateTime(value)),
        FDayOfWeek(DayOfTheWeek(value)),
        FSettings(settings),
        FTwelveHour(UsesTwelveHourClock(format)) {}

  std::string Run() {
    size_t pos = 0;
    while (pos < FFormat.size()) pos = FormatAt(pos);
    return FResult;
  }

 private:
  // Writes the pattern or literal at `pos`; returns the position after it.
  size_t FormatAt(size_t pos) {
    const char c = FFormat[pos];
    if (c == '\'' || c == '"') return CopyQuoted(pos);
    if (c == '/') {
      FResult += FSettings.DateSeparator;
      return pos + 1;
    }
    if (c == ':') {
      FResult += FSettings.TimeSeparator;
      return pos + 1;
    }
    if (IsAmPmAt(FFormat, pos)) {
      // "AM/PM" writes "AM" or "PM", "am/pm" writes "am" or "pm".
      FResult += FParts.Hour < 12 ? FFormat.substr(pos, 2) : FFormat.substr(pos + 3, 2);
      FLastWasHour = false;
      return pos + 5;
    }
    const char letter = AsciiLower(c);
    if (std::string_view("dmyhnsz").find(letter) == std::string_view::npos) {
      // Any other character is copied as it stands; it does not end an
      // "h ... mm" sequence, so "hh:mm" writes the minutes.
      FResult += c;
      return pos + 1;
    }
    const size_t run = LetterRun(FFormat, pos);
    FormatPattern(letter, run);
    return pos + run;
  }

  size_t CopyQuoted(size_t open) {
    const size_t close = ClosingQuote(FFormat, open);
    if (close == std::string::npos) {
      FResult += FFormat.substr(open + 1);
      return FFormat.size();
    }
    FResult += FFormat.substr(open + 1, close - open - 1);
    return close + 1;
  }

  void FormatPattern(char letter, size_t run) {
    const bool after_hour = FLastWasHour;
    FLastWasHour = false;
    switch (letter) {
      case 'd':
        FormatDay(run);
        break;
      case 'm':
        // Right after an hour, "m" and "mm" are the minutes.
        if (after_hour) {
          FormatNumber(FParts.Minute, run);
        } else {
          FormatMonth(run);
        }
        break;
      case 'y':
        FResult += run <= 2 ? ZeroPadded(FParts.Year % 100, 2) : ZeroPadded(FParts.Year, 4);
        break;
      case 'h':
        FormatNumber(DisplayedHour(), run);
        FLastWasHour = true;
        break;
      case 'n':
        FormatNumber(FParts.Minute, run);
        break;
      case 's':
        FormatNumber(FParts.Second, run);
        break;
      case 'z':
        FResult += run < 3 ? std::to_string(FParts.Millisecond) : ZeroPadded(FParts.Millisecond, 3);
        break;
    }
  }

  void FormatNumber(int value, size_t run) {
    FResult += run == 1 ? std::to_string(value) : ZeroPadded(value, 2);
  }

  void FormatDay(size_t run) {
    // The names are listed Sunday first; DayOfTheWeek counts Sunday as 7.
    const int name_index = FDayOfWeek % 7;
    if (run <= 2) {
      FormatNumber(FParts.Day, run);
    } else if (run == 3) {
      FResult += FSettings.ShortDayNames[name_index];
    } else {
      FResult += FSettings.LongDayNames[name_index];
    }
  }

  void FormatMonth(size_t run) {
    if (run <= 2) {
      FormatNumber(FParts.Month, run);
    } else if (run == 3) {
      FResult += FSettings.ShortMonthNames[FParts.Month - 1];
    } else {
      FResult += FSettings.LongMonthNames[FParts.Month - 1];
    }
  }

  int DisplayedHour() const {
    if (!FTwelveHour) return FParts.Hour;
    const int hour = FParts.Hour % 12;
    return hour == 0 ? 12 : hour;
  }

  const std::string& FFormat;
  const THalvernDateParts FParts;
  const int FDayOfWeek;
  const TFormatSettings& FSettings;
  const bool FTwelveHour;
  bool FLastWasHour = false;
  std::string FResult;
};

// --- parsing ------------------------------------------------------------------

// The order of day, month and year in the short date format, e.g. "dmy".
std::string DateFieldOrder(const std::string& short_date_format) {
  std::string order;
  for (const char c : short_date_format) {
    const char letter = AsciiLower(c);
    if ((letter == 'd' || letter == 'm' || letter == 'y') &&
        order.find(letter) == std::string::npos) {
      order += letter;
    }
  }
  // A format without one of the three still reads the missing ones last.
  for (const char letter : {'d', 'm', 'y'}) {
    if (order.find(letter) == std::string::npos) order += letter;
  }
  return order;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Splits the text at the date separator into fields of one to four digits.
bool SplitDateFields(const std::string& text, char separator, std::vector<std::string>& fields) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::string field;
  for (size_t pos = begin; pos <= end; ++pos) {
    if (pos == end || text[pos] == separator) {
      if (field.empty() || field.size() > 4) return false;
      fields.push_back(field);
      field.clear();
    } else if (text[pos] >= '0' && text[pos] <= '9') {
      field += text[pos];
    } else {
      return false;
    }
  }
  return true;
}

int CurrentYear() {
  return DecodeDateTime(Date()).Year;
}

// A year written with one or two digits, placed in the window of the settings.
int ExpandTwoDigitYear(int year, const TFormatSettings& settings) {
  const int current_year = CurrentYear();
  if (settings.TwoDigitYearCenturyWindow <= 0) return current_year / 100 * 100 + year;
  const int window_start = current_year - settings.TwoDigitYearCenturyWindow;
  year += window_start / 100 * 100;
  if (year < window_start) year += 100;
  return year;
}

}  // namespace

// --- calendar -----------------------------------------------------------------

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) throw EConvertError("Invalid argument to date encode");
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) throw EConvertError("Invalid argument to date encode");
  return DateFromValidParts(year, month, day);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    throw EConvertError("Invalid argument to time encode");
  }
  const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return static_cast<double>(ms) / static_cast<double>(kMillisecondsPerDay);
}

TDateTime EncodeDateTime(const THalvernDateParts& parts) {
  const TDateTime date = EncodeDate(parts.Year, parts.Month, parts.Day);
  const TDateTime time = EncodeTime(parts.Hour, parts.Minute, parts.Second, parts.Millisecond);
  // Before 1899-12-30 the time of day still counts away from zero.
  return date < 0 ? date - time : date + time;
}

THalvernDateParts DecodeDateTime(TDateTime value) {
  int64_t day = 0;
  int64_t ms = 0;
  SplitDateTime(value, day, ms);
  THalvernDateParts parts;
  CivilFromDays(day - kUnixEpochDay, parts.Year, parts.Month, parts.Day);
  parts.Millisecond = static_cast<int>(ms % 1000);
  parts.Second = static_cast<int>(ms / 1000 % 60);
  parts.Minute = static_cast<int>(ms / 60000 % 60);
  parts.Hour = static_cast<int>(ms / 3600000);
  return parts;
}

int DayOfTheWeek(TDateTime value) {
  int64_t day = 0;
  int64_t ms = 0;
  SplitDateTime(value, day, ms);
  // Day 0, 1899-12-30, was a Saturday (6).
  return static_cast<int>(((day + 5) % 7 + 7) % 7) + 1;
}

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  // A leap second is shown as the last second of its minute.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min, second, static_cast<int>(ms.count())});
}

TDateTime Date() {
  return std::trunc(Now());
}

// --- text ---------------------------------------------------------------------

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings) {
  if (format.empty()) return DateTimeToStr(value, settings);
  return TDateTimeFormatter(format, value, settings).Run();
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  const THalvernDateParts parts = DecodeDateTime(value);
  std::string text = DateToStr(value, settings);
  // Midnight is left out, so that a pure date reads as one.
  if (parts.Hour != 0 || parts.Minute != 0 || parts.Second != 0 || parts.Millisecond != 0) {
    text += ' ';
    text += TimeToStr(value, settings);
  }
  return text;
}

bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  std::vector<std::string> fields;
  if (!SplitDateFields(text, settings.DateSeparator, fields)) return false;
  std::string order = DateFieldOrder(settings.ShortDateFormat);
  if (fields.size() == 2) {
    order.erase(order.find('y'), 1);
  } else if (fields.size() != 3) {
    return false;
  }
  int day = 0;
  int month = 0;
  int year = CurrentYear();
  for (size_t i = 0; i < fields.size(); ++i) {
    const int number = std::stoi(fields[i]);
    if (order[i] == 'd') day = number;
    if (order[i] == 'm') month = number;
    if (order[i] == 'y')
      year = fields[i].size() <= 2 ? ExpandTwoDigitYear(number, settings) : number;
  }
  if (!IsValidDate(year, month, day)) return false;
  value = DateFromValidParts(year, month, day);
  return true;
}

TDateTime StrToDate(const std::string& text, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToDate(text, value, settings)) {
    throw EConvertError("'" + text + "' is not a valid date");
  }
  return value;
}
