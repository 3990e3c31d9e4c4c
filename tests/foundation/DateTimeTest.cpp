// Date-time helpers: the calendar arithmetic behind TDateTime, its text
// forms in the regional format, and the local clock.
#include "foundation/HalvernDateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "foundation/HalvernExceptions.h"

namespace {

// The English regional format, to show that nothing is fixed to German.
TFormatSettings EnglishSettings() {
  // The default settings are the ones this document's other tests treat as German. Only the fields
  // set below change, and the one day name and one month name replaced are the only names the
  // tests below use.
  TFormatSettings settings;
  settings.DecimalSeparator = '.';
  settings.ThousandSeparator = ',';
  settings.DateSeparator = '/';
  settings.ShortDateFormat = "mm/dd/yyyy";
  settings.LongTimeFormat = "h:nn:ss am/pm";
  // Day names are indexed from Sunday at 0, which is why "Sun" appears for Sunday 13 December
  // 2026.
  settings.ShortDayNames[0] = "Sun";
  settings.LongMonthNames[11] = "December";
  return settings;
}

// Serial counts whole days from 1899-12-30 as day 0.
struct TCalendarDay {
  int Year, Month, Day;
  double Serial;
  int DayOfWeek;  // 1 = Monday ... 7 = Sunday
};

// 1900-02-28 and 1900-03-01 are serials 60 and 61, so no 29 February 1900 is counted. The 1582 and
// year-1 rows fall on the weekdays of the Gregorian calendar carried back, with no gap in October
// 1582.
const TCalendarDay kCalendarDays[] = {
    {1899, 12, 30, 0, 6},      {1899, 12, 29, -1, 5},      {1900, 1, 1, 2, 1},
    {1900, 2, 28, 60, 3},      {1900, 3, 1, 61, 4},        {2000, 2, 29, 36585, 2},
    {2000, 3, 1, 36586, 3},    {2024, 2, 29, 45351, 4},    {2026, 12, 13, 46369, 7},
    {1, 1, 1, -693593, 1},     {9999, 12, 31, 2958465, 5}, {1600, 2, 29, -109512, 2},
    {1582, 10, 4, -115869, 1},
};

TEST(DateTimeCalendar, EncodeDecodeAndWeekdayOfKnownDays) {
  for (const TCalendarDay& c : kCalendarDays) {
    SCOPED_TRACE(std::to_string(c.Year) + "-" + std::to_string(c.Month) + "-" +
                 std::to_string(c.Day));
    EXPECT_EQ(EncodeDate(c.Year, c.Month, c.Day), c.Serial);
    const THalvernDateParts parts = DecodeDateTime(c.Serial);
    EXPECT_EQ(parts.Year, c.Year);
    EXPECT_EQ(parts.Month, c.Month);
    EXPECT_EQ(parts.Day, c.Day);
    // Whole serials must decode to midnight, so every time field must come out zero.
    EXPECT_EQ(parts.Hour + parts.Minute + parts.Second + parts.Millisecond, 0);
    EXPECT_EQ(DayOfTheWeek(c.Serial), c.DayOfWeek);
  }
}

// Walks every day of the supported range: each day must follow the one
// before it in the calendar, which checks month ends and leap days of all
// years at once.
TEST(DateTimeCalendar, EveryDayFollowsThePreviousOne) {
  // -693593 is the lowest serial, 0001-01-01, so the walk covers about 3.65 million days.
  THalvernDateParts previous = DecodeDateTime(-693593);
  ASSERT_EQ(previous.Year, 1);
  for (int serial = -693592; serial <= 2958465; ++serial) {
    const THalvernDateParts parts = DecodeDateTime(serial);
    const bool next_in_month = parts.Year == previous.Year && parts.Month == previous.Month &&
                               parts.Day == previous.Day + 1;
    // A day that does not directly follow its predecessor in the same month must be a 1st that
    // comes right after the previous month's last day, or after 31 December for 1 January.
    const bool first_of_next_month =
        parts.Day == 1 && previous.Day == DaysInMonth(previous.Year, previous.Month) &&
        ((parts.Year == previous.Year && parts.Month == previous.Month + 1) ||
         (parts.Year == previous.Year + 1 && parts.Month == 1 && previous.Month == 12));
    if (!next_in_month && !first_of_next_month) {
      FAIL() << "day " << serial << " is " << parts.Year << "-" << parts.Month << "-" << parts.Day
             << " after " << previous.Year << "-" << previous.Month << "-" << previous.Day;
    }
    // Encoding is checked once per year on 1 January, so encode and decode are shown to agree
    // without encoding every day.
    if (parts.Day == 1 && parts.Month == 1) {
      ASSERT_EQ(EncodeDate(parts.Year, 1, 1), serial);
    }
    previous = parts;
  }
  // The walk must end exactly on 9999-12-31, serial 2958465.
  EXPECT_EQ(previous.Year, 9999);
  EXPECT_EQ(previous.Month, 12);
  EXPECT_EQ(previous.Day, 31);
}

TEST(DateTimeCalendar, LeapYearsAndMonthLengths) {
  struct {
    int Year;
    bool Leap;
  } const leap_cases[] = {{1900, false}, {2000, true}, {2024, true}, {2026, false},
                          {2100, false}, {2400, true}, {4, true},    {1, false}};
  // 1900 and 2100 are divisible by 100 but not by 400, so they are not leap years. 2000 and 2400
  // are divisible by 400, so they are.
  for (const auto& c : leap_cases) EXPECT_EQ(IsLeapYear(c.Year), c.Leap) << c.Year;

  struct {
    int Year, Month, Days;
  } const month_cases[] = {{2024, 2, 29}, {2026, 2, 28}, {1900, 2, 28},  {2000, 2, 29},
                           {2026, 1, 31}, {2026, 4, 30}, {2026, 11, 30}, {2026, 12, 31}};
  for (const auto& c : month_cases) {
    EXPECT_EQ(DaysInMonth(c.Year, c.Month), c.Days) << c.Year << "-" << c.Month;
  }
  EXPECT_THROW(DaysInMonth(2026, 13), EConvertError);
}

TEST(DateTimeCalendar, InvalidPartsAreRejected) {
  struct {
    int Year, Month, Day;
  } const bad_dates[] = {{2026, 2, 29}, {2024, 2, 30}, {2026, 4, 31}, {0, 1, 1},    {10000, 1, 1},
                         {2026, 13, 1}, {2026, 0, 1},  {2026, 1, 0},  {2026, 1, 32}};
  for (const auto& c : bad_dates) {
    EXPECT_THROW(EncodeDate(c.Year, c.Month, c.Day), EConvertError)
        << c.Year << "-" << c.Month << "-" << c.Day;
  }
  struct {
    int Hour, Minute, Second, Millisecond;
  } const bad_times[] = {
      {24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& c : bad_times) {
    EXPECT_THROW(EncodeTime(c.Hour, c.Minute, c.Second, c.Millisecond), EConvertError)
        << c.Hour << ":" << c.Minute << ":" << c.Second << "." << c.Millisecond;
  }
}

// Value is the serial that is decoded. Encoded is what the decoded parts encode back to, and it
// differs from Value only in the row between -1 and 0.
struct TDateTimeCase {
  double Value;
  THalvernDateParts Parts;
  double Encoded;  // what EncodeDateTime gives for the parts
};

// Negative values count the time of day away from zero: -1.25 is
// 1899-12-29 06:00, not 18:00. Between -1 and 0 the day is 1899-12-30 as
// for the positive value, which is what encoding gives back.
const TDateTimeCase kDateTimeCases[] = {
    {-1.25, {1899, 12, 29, 6, 0, 0, 0}, -1.25},
    {-0.5, {1899, 12, 30, 12, 0, 0, 0}, 0.5},
    {-693593.5, {1, 1, 1, 12, 0, 0, 0}, -693593.5},
    {1.75, {1899, 12, 31, 18, 0, 0, 0}, 1.75},
    {46369 + 25503.0 / 86400, {2026, 12, 13, 7, 5, 3, 0}, 46369 + 25503.0 / 86400},
    {2958465 + 86399999.0 / 86400000,
     {9999, 12, 31, 23, 59, 59, 999},
     2958465 + 86399999.0 / 86400000},
    {-36522 - 45296789.0 / 86400000, {1800, 1, 1, 12, 34, 56, 789}, -36522 - 45296789.0 / 86400000},
};

TEST(DateTimeParts, DecodeAndEncodeWithTimeOfDay) {
  for (const TDateTimeCase& c : kDateTimeCases) {
    SCOPED_TRACE(c.Value);
    const THalvernDateParts parts = DecodeDateTime(c.Value);
    EXPECT_EQ(parts.Year, c.Parts.Year);
    EXPECT_EQ(parts.Month, c.Parts.Month);
    EXPECT_EQ(parts.Day, c.Parts.Day);
    EXPECT_EQ(parts.Hour, c.Parts.Hour);
    EXPECT_EQ(parts.Minute, c.Parts.Minute);
    EXPECT_EQ(parts.Second, c.Parts.Second);
    EXPECT_EQ(parts.Millisecond, c.Parts.Millisecond);
    // Only approximate equality is checked, because fractions of a day such as 25503/86400 cannot
    // be held exactly in a double.
    EXPECT_NEAR(EncodeDateTime(c.Parts), c.Encoded, 1e-9);
  }
}

TEST(DateTimeParts, MillisecondsAreRoundedToTheNearest) {
  // Just short of midnight: the next day at 00:00:00.000, never a 1000th ms.
  const THalvernDateParts midnight = DecodeDateTime(0.9999999999);
  EXPECT_EQ(midnight.Day, 31);
  EXPECT_EQ(midnight.Hour, 0);
  EXPECT_EQ(midnight.Millisecond, 0);

  // 12 h plus 400.4 ms rounds down to 400 ms, and plus 400.6 ms rounds up to 401 ms.
  const double below_half = 2 + (12 * 3600000 + 400.4) / 86400000.0;
  EXPECT_EQ(DecodeDateTime(below_half).Millisecond, 400);
  const double above_half = 2 + (12 * 3600000 + 400.6) / 86400000.0;
  EXPECT_EQ(DecodeDateTime(above_half).Millisecond, 401);
  // The same rounding applies away from zero before 1899-12-30.
  EXPECT_EQ(DecodeDateTime(-2 - 400.6 / 86400000.0).Millisecond, 401);
}

TEST(DateTimeParts, ValuesOutsideTheYearRangeFail) {
  // The third value rounds up to 86400000 ms, which carries into 10000-01-01 and so fails. -693594
  // is the day before 0001-01-01.
  const double bad_values[] = {-693594,   2958466, 2958465 + 86399999.7 / 86400000, NAN, INFINITY,
                               -INFINITY, 1e300};
  for (const double value : bad_values) {
    EXPECT_THROW(DecodeDateTime(value), EConvertError) << value;
  }
}

// --- text ---------------------------------------------------------------------

struct TFormatCase {
  const char* Format;
  const char* Expected;
};

// FMorning is built from separate date and time encodings. FGerman is the default-constructed
// settings, whose names and separators produce the German texts expected below.
class DateTimeFormat : public ::testing::Test {
 protected:
  // Sunday, 13 December 2026, 07:05:03.045.
  const TDateTime FMorning = EncodeDate(2026, 12, 13) + EncodeTime(7, 5, 3, 45);
  const TFormatSettings FGerman{};
};

// Upper-case tokens work like lower case, quoted text is copied as written, and an unclosed quote
// runs to the end of the format. Letters that form no token, like the "T" or the "a" and "g" of
// "Tag", are copied. An "m" directly after an hour token reads as the minute even across a space,
// as "hh mm" shows.
TEST_F(DateTimeFormat, Patterns) {
  const TFormatCase cases[] = {
      {"dd.mm.yyyy hh:nn:ss", "13.12.2026 07:05:03"},
      {"d.m.yy", "13.12.26"},
      {"DD.MM.YYYY", "13.12.2026"},
      {"ddd, dddd", "So, Sonntag"},
      {"dddd, d. mmmm yyyy", "Sonntag, 13. Dezember 2026"},
      {"mmm mmmm", "Dez Dezember"},
      {"h:n:s", "7:5:3"},
      {"h:m", "7:5"},  // "m" after an hour is the minute
      {"hh:mm:ss", "07:05:03"},
      {"hh mm", "07 05"},
      {"hh dd mm", "07 13 12"},  // the minute rule looks only right after the hour
      {"z zzz", "45 045"},
      {"h am/pm", "7 am"},
      {"hh AM/PM", "07 AM"},
      {"mm/dd/yyyy", "12.13.2026"},  // '/' is the date separator of the settings
      {"'dd' \"mm\" d", "dd mm 13"},
      {"'unterminated", "unterminated"},
      {"yyyy-mm-ddThh:nn", "2026-12-13T07:05"},
      {"Tag d", "Tag 13"},
  };
  for (const TFormatCase& c : cases) {
    EXPECT_EQ(FormatDateTime(c.Format, FMorning, FGerman), c.Expected) << c.Format;
  }
}

TEST_F(DateTimeFormat, TwelveHourClock) {
  const struct {
    int Hour;
    const char* Expected;
  } cases[] = {{0, "12 am"},  {1, "1 am"},  {11, "11 am"},
               {12, "12 pm"}, {13, "1 pm"}, {23, "11 pm"}};
  for (const auto& c : cases) {
    const TDateTime value = EncodeDate(2026, 1, 2) + EncodeTime(c.Hour, 0, 0, 0);
    EXPECT_EQ(FormatDateTime("h am/pm", value, FGerman), c.Expected) << c.Hour;
  }
}

TEST_F(DateTimeFormat, DateAndTimeTexts) {
  const TDateTime midnight = EncodeDate(2026, 12, 13);
  EXPECT_EQ(DateToStr(FMorning, FGerman), "13.12.2026");
  EXPECT_EQ(TimeToStr(FMorning, FGerman), "07:05:03");
  EXPECT_EQ(DateTimeToStr(FMorning, FGerman), "13.12.2026 07:05:03");
  // At exactly midnight DateTimeToStr writes only the date.
  EXPECT_EQ(DateTimeToStr(midnight, FGerman), "13.12.2026");
  EXPECT_EQ(DateToStr(EncodeDate(5, 3, 1), FGerman), "01.03.0005");
  EXPECT_EQ(DateToStr(-1.25, FGerman), "29.12.1899");
  // An empty format falls back to the date followed by the time.
  EXPECT_EQ(FormatDateTime("", FMorning, FGerman), "13.12.2026 07:05:03");
}

TEST_F(DateTimeFormat, OtherRegionalSettings) {
  const TFormatSettings english = EnglishSettings();
  EXPECT_EQ(DateToStr(FMorning, english), "12/13/2026");
  EXPECT_EQ(TimeToStr(FMorning, english), "7:05:03 am");
  EXPECT_EQ(FormatDateTime("ddd d mmmm", FMorning, english), "Sun 13 December");
  TFormatSettings dashes = english;
  dashes.TimeSeparator = '.';
  // The ':' in a format is replaced by the settings' TimeSeparator, just as '/' is replaced by
  // DateSeparator.
  EXPECT_EQ(FormatDateTime("hh:nn", FMorning, dashes), "07.05");
}

TEST_F(DateTimeFormat, UsesTheProcessSettingsByDefault) {
  // These are process-wide settings shared by every caller, so they are copied first and restored
  // at the end for later tests.
  TFormatSettings& process = HalvernFormatSettings();
  const TFormatSettings saved = process;
  EXPECT_EQ(DateToStr(FMorning), "13.12.2026");
  process.DateSeparator = '-';
  // The default short date format has a literal '.', so changing DateSeparator alone has no
  // effect. Only after the format uses '/' does the '-' appear.
  EXPECT_EQ(DateToStr(FMorning), "13.12.2026");  // the literal '.' of the format stays
  process.ShortDateFormat = "yyyy/mm/dd";
  EXPECT_EQ(DateToStr(FMorning), "2026-12-13");
  process = saved;
}

// --- parsing ------------------------------------------------------------------

int CurrentYear() {
  // The year comes from today's date, so the expected values below move with the clock.
  return DecodeDateTime(Date()).Year;
}

// Surrounding spaces are skipped, single-digit day and month are accepted, and both ends of the
// calendar are read.
TEST(DateTimeParse, ValidDates) {
  const TFormatSettings german;
  const struct {
    const char* Text;
    int Year, Month, Day;
  } cases[] = {
      {"13.12.2026", 2026, 12, 13}, {"1.2.2026", 2026, 2, 1},     {" 13.12.2026 ", 2026, 12, 13},
      {"29.02.2024", 2024, 2, 29},  {"31.12.9999", 9999, 12, 31}, {"01.01.0001", 1, 1, 1},
      {"28.2.1900", 1900, 2, 28},   {"30.12.1899", 1899, 12, 30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToDate(c.Text, german), EncodeDate(c.Year, c.Month, c.Day)) << c.Text;
  }
}

TEST(DateTimeParse, MissingAndShortYears) {
  const TFormatSettings german;
  const int year = CurrentYear();
  EXPECT_EQ(StrToDate("1.3", german), EncodeDate(year, 3, 1));

  // Two digits name a year from the 100 years that begin 50 years ago.
  const int window_start = year - 50;
  for (int two_digits = 0; two_digits < 100; ++two_digits) {
    // For example, with year 2026 the window starts at 1976 and 1976 % 100 is 76. Two digits 26
    // give 1976 + (26 - 76 + 100) % 100 = 2026, and 80 gives 1976 + 4 = 1980.
    const int expected = window_start + ((two_digits - window_start % 100) + 100) % 100;
    ASSERT_GE(expected, window_start);
    ASSERT_LT(expected, window_start + 100);
    const std::string text = "1.3." + std::to_string(two_digits);
    EXPECT_EQ(DecodeDateTime(StrToDate(text, german)).Year, expected) << text;
  }
  // Four digits are taken as written.
  EXPECT_EQ(DecodeDateTime(StrToDate("1.3.0026", german)).Year, 26);

  TFormatSettings century = german;
  // With the window set to 0, two digits stay in the current century: 99 becomes 2099 while the
  // year is in the 2000s.
  century.TwoDigitYearCenturyWindow = 0;
  EXPECT_EQ(DecodeDateTime(StrToDate("1.3.99", century)).Year, year / 100 * 100 + 99);
}

TEST(DateTimeParse, InvalidTextsFailWithTheirText) {
  const TFormatSettings german;
  const char* const cases[] = {
      "31.02.2026",       "abc",        "",         "29.02.2025", "32.01.2026", "1.13.2026",
      "13.12.2026.",      "13-12-2026", "13..2026", "+1.1.2026",  "13",         "1.1.1.2026",
      "13.12.2026 07:00", "1.1.12026",  "0.1.2026"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    try {
      StrToDate(text, german);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid date");
    }
    // A failing TryStrToDate must leave its output untouched, which the sentinel 42 shows.
    TDateTime value = 42;
    EXPECT_FALSE(TryStrToDate(text, value, german));
    EXPECT_EQ(value, 42);
  }
}

TEST(DateTimeParse, FollowsTheOrderAndSeparatorOfTheSettings) {
  const TFormatSettings english = EnglishSettings();
  TDateTime value = 0;
  ASSERT_TRUE(TryStrToDate("12/13/2026", value, english));
  EXPECT_EQ(value, EncodeDate(2026, 12, 13));
  // With only two parts the year is dropped and taken from today, here month then day as in
  // "mm/dd/yyyy".
  EXPECT_EQ(StrToDate("12/13", english), EncodeDate(CurrentYear(), 12, 13));
  EXPECT_THROW(StrToDate("13.12.2026", english), EConvertError);
  // In month-first order, 13 is read as a month and refused.
  EXPECT_THROW(StrToDate("13/12/2026", english), EConvertError);

  TFormatSettings iso;
  iso.DateSeparator = '-';
  iso.ShortDateFormat = "yyyy/mm/dd";
  EXPECT_EQ(StrToDate("2026-12-13", iso), EncodeDate(2026, 12, 13));
  // A two-part text reads month then day here too, even though this format puts the year first.
  EXPECT_EQ(StrToDate("12-13", iso), EncodeDate(CurrentYear(), 12, 13));
}

TEST(DateTimeParse, DateToStrReadsBack) {
  const TFormatSettings german;
  const TFormatSettings english = EnglishSettings();
  // Every 997th day is checked, about 3,660 days spread over the whole range, in both regional
  // formats.
  for (int serial = -693593; serial <= 2958465; serial += 997) {
    EXPECT_EQ(StrToDate(DateToStr(serial, german), german), serial);
    const THalvernDateParts day = DecodeDateTime(serial);
    // The 18:00 time is dropped by DateToStr, so reading back must give the whole serial.
    const TDateTime evening = EncodeDateTime({day.Year, day.Month, day.Day, 18, 0, 0, 0});
    EXPECT_EQ(StrToDate(DateToStr(evening, english), english), serial);
  }
}

// --- local clock --------------------------------------------------------------

// Sets TZ for the lifetime of the object and restores it afterwards.
class TScopedTimeZone {
 public:
  // The old value is kept so the destructor can put it back. tzset makes the C library reread TZ,
  // without which the local clock would keep the old zone.
  explicit TScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) FSaved = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TScopedTimeZone() {
    if (FSaved) {
      setenv("TZ", FSaved->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // An empty optional means TZ was unset, so the destructor unsets it instead of setting an empty
  // value.
  std::optional<std::string> FSaved;
};

double UtcNowFromClock() {
  // std::time counts seconds from 1970-01-01 UTC. Dividing by 86400 gives days, and 25569 is the
  // serial of 1970-01-01.
  return static_cast<double>(std::time(nullptr)) / 86400.0 + 25569;
}

TEST(DateTimeClock, NowFollowsTheProcessTimeZone) {
  constexpr double kOneMinute = 1.0 / 1440;
  double utc_now = 0;
  {
    TScopedTimeZone utc("UTC0");
    utc_now = Now();
    // The one-minute margin absorbs the time between the two clock readings.
    EXPECT_NEAR(utc_now, UtcNowFromClock(), kOneMinute);
  }
  {
    // POSIX form: two hours east of Greenwich.
    TScopedTimeZone east("ZZZ-2");
    // In POSIX TZ strings the sign is inverted, so "-2" is UTC plus two hours. Now must lead the
    // UTC reading by 2/24 of a day.
    EXPECT_NEAR(Now() - utc_now, 2.0 / 24, kOneMinute);
  }
}

TEST(DateTimeClock, DateIsTheDayOfNow) {
  const TDateTime date = Date();
  const TDateTime now = Now();
  // Date must have no time of day.
  EXPECT_EQ(date, std::trunc(date));
  // Now may already be on the next day when the call falls on midnight.
  EXPECT_GE(now, date);
  EXPECT_LT(now, date + 2);
}

}  // namespace
