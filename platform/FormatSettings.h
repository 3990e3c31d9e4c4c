// The regional format settings: one object, German by default, used
// wherever a value is formatted or parsed "in the regional format".
#pragma once

#include <string>

struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongDateFormat = "dddd, d. mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString;
  std::string TimePMString;
  // A two-digit year is taken from the hundred years that begin this many
  // years before the current one (50: in 2026, "75" is 2075 and "76" is 1976).
  // 0 takes it from the current century.
  int TwoDigitYearCenturyWindow = 50;
  std::string ShortMonthNames[12] = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                                     "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  std::string LongMonthNames[12] = {"Januar",    "Februar", "März",     "April",
                                    "Mai",       "Juni",    "Juli",     "August",
                                    "September", "Oktober", "November", "Dezember"};
  // Sunday first, as the platform lists them.
  std::string ShortDayNames[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  std::string LongDayNames[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                 "Donnerstag", "Freitag", "Samstag"};
};

// The process's settings (German). Programs may change them at start,
// before any thread formats a value.
TFormatSettings& HalvernFormatSettings();
