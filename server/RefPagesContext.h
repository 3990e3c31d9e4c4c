// What every page builder needs besides the plan and the call: the day and
// time of rendering, the Monday that anchors the plan's relative dates, the date
// range a call asks for, links between pages, and the refusals a builder
// raises (unknown name, kind it cannot render).
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "foundation/HalvernExceptions.h"
#include "server/RefPagesDocument.h"
#include "server/RefPagesRequest.h"
#include "server/RefPlan.h"

// A page the server does not render; the text goes back after its marker.
class ERefPageRefusal : public EHalvernException {
 public:
  ERefPageRefusal(std::string marker, const std::string& message)
      : EHalvernException(message), FMarker(std::move(marker)) {}
  const std::string& Marker() const { return FMarker; }

 private:
  std::string FMarker;
};

inline const char* const kRefNotFound = "902 Not found";
inline const char* const kRefWrongParameter = "903 Wrong parameter";

// Days as whole numbers (days since 1899-12-30, as TDateTime counts them).
// [First, End): End is the first day no longer included.
struct TRefDayRange {
  int First = INT_MIN;
  int End = INT_MAX;
  bool All = false;  // Week 999: no date limit
  bool Contains(int day) const { return All || (day >= First && day < End); }
  bool Overlaps(int first, int last) const { return All || (first < End && last >= First); }
};

class TRefPageContext {
 public:
  // `generated` is the time of rendering as the page shows it ("15.12.2025 08:05").
  TRefPageContext(const TRefPlan& plan, const TRefPageRequest& request, int today,
                  std::string generated);

  const TRefPlan& Plan() const { return FPlan; }
  const TRefPageRequest& Request() const { return FRequest; }
  int Today() const { return FToday; }
  // The absolute day of a plan offset (offset 0 = this week's Monday).
  int PlanDay(int offset) const { return FThisMonday + offset; }

  // The days the call asks for: StartDate moved by StartDay, up to EndDate
  // (excluded) or over Days, else over `default_days`; Week 999 means all.
  TRefDayRange Range(int default_days) const;
  // The call's first day, a weekend day moved to the coming Monday.
  int FirstSchoolDay() const;

  // A relative link to another page of the same plan: "?type=class&name=5a&file={...}".
  std::string Link(const std::string& keyword, const std::string& name = "",
                   const std::string& extra = "") const;
  // A document with school, kind, identifier and the home link filled in.
  TRefPageDocument NewDocument(const std::string& kind, const std::string& title) const;

 private:
  const TRefPlan& FPlan;
  const TRefPageRequest& FRequest;
  int FToday;
  int FThisMonday;
  std::string FGenerated;
};

// --- days --------------------------------------------------------------------
int RefDayOf(TDateTime value);
// "hh:nn" of a date-time that carries a time of day, else "".
std::string RefTimeOfDayText(TDateTime value);
// The time of day of a period's end ("09:30"), "" when the plan has none.
std::string RefPeriodEnd(const TRefPlan& plan, int period);
int RefMondayOf(int day);
int RefWeekday(int day);                   // 1 = Monday ... 7 = Sunday
std::string RefDateText(int day);          // "15.12.2025"
std::string RefIsoDate(int day);           // "2025-12-15"
std::string RefWeekdayName(int weekday);   // "Montag"
std::string RefWeekdayShort(int weekday);  // "Mo"
std::string RefLongDateText(int day);      // "Montag, 15.12.2025"

// --- names -------------------------------------------------------------------
// The item whose short name is the identifier as sent or percent-decoded
// (a browser encodes non-ASCII letters of a link); nullptr when none is.
template <class Item>
const Item* RefFindItem(const std::vector<Item>& items, const std::string& identifier) {
  const std::string decoded = RefPercentDecode(identifier);
  for (const Item& item : items)
    if (item.Short == identifier || item.Short == decoded) return &item;
  return nullptr;
}

// Like RefFindItem, but an unknown name refuses the page with "902 Not found".
template <class Item>
const Item& RefRequireItem(const std::vector<Item>& items, const std::string& identifier,
                           const std::string& what) {
  const Item* item = RefFindItem(items, identifier);
  if (item == nullptr)
    throw ERefPageRefusal(kRefNotFound, what + " \"" + identifier + "\" ist nicht bekannt.");
  return *item;
}

// The period's "08:00-08:45", or empty when the plan has no times for it.
std::string RefPeriodTime(const TRefPlan& plan, int period);
