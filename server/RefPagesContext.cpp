/*
 * Gives every page builder the day arithmetic and date texts it shares, and one view of a call:
 * the context keeps references to the plan and the request, so both must outlive it. It fixes
 * today and this week's Monday once at construction, so PlanDay, Range and FirstSchoolDay agree
 * for a whole rendering.
 */
#include "server/RefPagesContext.h"

#include <cmath>

#include "foundation/HalvernDateTime.h"

namespace {

// Ranges longer than this are cut, so that a call with DAYS=65535 cannot
// make the server render years of pages.
constexpr int kMaxRangeDays = 400;

const char* const kWeekdayNames[7] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                      "Freitag", "Samstag",  "Sonntag"};
const char* const kWeekdayShort[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

}  // namespace

// std::floor drops the time of day, so 46006.75 gives 46006.
int RefDayOf(TDateTime value) {
  return static_cast<int>(std::floor(value));
}

int RefWeekday(int day) {
  return DayOfTheWeek(static_cast<TDateTime>(day));
}

// Weekday 1 is Monday, so the day moves back by weekday minus one: a Wednesday (3) goes back 2
// days, and a Sunday (7) goes back 6 to the Monday before it.
int RefMondayOf(int day) {
  return day - (RefWeekday(day) - 1);
}

std::string RefDateText(int day) {
  return FormatDateTime("dd.mm.yyyy", day);
}

std::string RefIsoDate(int day) {
  return FormatDateTime("yyyy\"-\"mm\"-\"dd", day);
}

std::string RefWeekdayName(int weekday) {
  // A weekday outside 1 to 7 gives "" and does not index the seven-entry table.
  return weekday >= 1 && weekday <= 7 ? kWeekdayNames[weekday - 1] : "";
}

std::string RefWeekdayShort(int weekday) {
  return weekday >= 1 && weekday <= 7 ? kWeekdayShort[weekday - 1] : "";
}

std::string RefLongDateText(int day) {
  return RefWeekdayName(RefWeekday(day)) + ", " + RefDateText(day);
}

// Entries with an empty start are skipped, so a later entry with the same number and a start can
// still match.
std::string RefPeriodTime(const TRefPlan& plan, int period) {
  for (const TRefPeriod& item : plan.Periods)
    if (item.Number == period && !item.Start.empty()) return item.Start + "-" + item.End;
  return "";
}

std::string RefTimeOfDayText(TDateTime value) {
  // A whole number is taken as a bare date, so midnight gives "" rather than "00:00"; zero and
  // negative values give "" too.
  if (value <= 0 || value == std::floor(value)) return "";
  return FormatDateTime("hh:nn", value);
}

// Unlike RefPeriodTime, this takes the first entry with the number even when its End is empty.
std::string RefPeriodEnd(const TRefPlan& plan, int period) {
  for (const TRefPeriod& item : plan.Periods)
    if (item.Number == period) return item.End;
  return "";
}

TRefPageContext::TRefPageContext(const TRefPlan& plan, const TRefPageRequest& request, int today,
                                 std::string generated)
    : FPlan(plan),
      FRequest(request),
      FToday(today),
      FThisMonday(RefMondayOf(today)),
      FGenerated(std::move(generated)) {}

TRefDayRange TRefPageContext::Range(int default_days) const {
  TRefDayRange range;
  // Week 999 ignores StartDate, EndDate and Days; First and End keep their INT_MIN and INT_MAX
  // defaults.
  if (FRequest.Week == kRefAllWeeks) {
    range.All = true;
    return range;
  }
  // With no StartDate, StartDay 1 and today 46006, First is 46007.
  range.First = FRequest.StartDate > 0 ? RefDayOf(FRequest.StartDate) : FToday;
  if (FRequest.StartDay != kRefNoStartDay) range.First += FRequest.StartDay;
  const int end_day = RefDayOf(FRequest.EndDate);
  int days = FRequest.Days > 0 ? FRequest.Days : default_days;
  // EndDate wins over Days only when it lies after First: with First 46006 and EndDate 46013, days
  // is 7 and End is 46013. An EndDate on or before First falls back to Days or `default_days`.
  if (FRequest.EndDate > 0 && end_day > range.First) days = end_day - range.First;
  range.End = range.First + std::min(days, kMaxRangeDays);
  return range;
}

int TRefPageContext::FirstSchoolDay() const {
  // Week 999 has no first day, so today is used; a Saturday then moves two days to Monday.
  int day = Range(1).All ? FToday : Range(1).First;
  while (RefWeekday(day) > 5) ++day;
  return day;
}

std::string TRefPageContext::Link(const std::string& keyword, const std::string& name,
                                  const std::string& extra) const {
  // Only the name is percent-encoded; `extra` is appended as given, so the caller must encode it.
  std::string link = "?type=" + keyword;
  if (!name.empty()) link += "&name=" + RefPercentEncode(name);
  if (!extra.empty()) link += "&" + extra;
  // Braces pass through browsers unencoded, and the gateway reads the GUID raw.
  return link + "&file=" + FPlan.FileID.ToString();
}

TRefPageDocument TRefPageContext::NewDocument(const std::string& kind,
                                              const std::string& title) const {
  TRefPageDocument document;
  document.Kind = kind;
  document.School = FPlan.SchoolName;
  document.Title = title;
  document.Generated = FGenerated;
  document.Navigation.push_back({"Startseite", "?file=" + FPlan.FileID.ToString()});
  return document;
}
