/*
 * Builds the substitution pages from the plan's Substitutions. ChangesIn is the common path: it
 * maps each change's offset to a plan day, keeps changes inside a range that pass a filter, and
 * sorts them by day and period. The day pages take their days from PlanDays, then for each day
 * drop ended periods, reorder by the page kind, cap the rows and add an absence section. The list
 * pages either count each name's changes over a range to form an index, or list one class's or
 * teacher's changes with dates. TDatedChange holds pointers into the plan, so it is only used
 * while the plan is alive within one build.
 */
#include "server/RefPagesSubstitutions.h"

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Days of a daily plan beyond this are cut: one page, not a year.
constexpr int kMaxPlanDays = 31;

// A change with its plan day already computed. Change points into context.Plan().Substitutions and
// is not a copy.
struct TDatedChange {
  int Day;
  const TRefSubstitution* Change;
};

// The date column comes first only when with_date is set. ChangeRow must get the same flag so that
// cells line up with these columns.
std::vector<TRefPageColumn> ChangeColumns(bool with_date) {
  std::vector<TRefPageColumn> columns;
  if (with_date) columns.push_back({"date", "Datum"});
  columns.insert(columns.end(), {{"period", "Stunde"},
                                 {"class", "Klasse"},
                                 {"subject", "Fach"},
                                 {"teacher", "Lehrer"},
                                 {"substitute", "Vertretung"},
                                 {"room", "Raum"},
                                 {"kind", "Art"},
                                 {"note", "Hinweis"}});
  return columns;
}

TRefPageRow ChangeRow(const TDatedChange& dated, bool with_date) {
  const TRefSubstitution& change = *dated.Change;
  TRefPageRow row;
  if (with_date) row.Cells.push_back(RefDateText(dated.Day));
  row.Cells.insert(row.Cells.end(),
                   {std::to_string(change.Period), change.Class, change.Subject, change.Teacher,
                    change.Substitute, change.Room, change.Kind, change.Note});
  // Only the kind "Entfall" marks a row cancelled; any other kind, including an empty one, is
  // marked changed.
  row.Mark = change.Kind == "Entfall" ? "cancelled" : "changed";
  return row;
}

// Filter may be any callable taking a TRefSubstitution, such as the std::function from DayFilter
// or a plain lambda.
template <class Filter>
std::vector<TDatedChange> ChangesIn(const TRefPageContext& context, const TRefDayRange& range,
                                    Filter filter) {
  std::vector<TDatedChange> changes;
  for (const TRefSubstitution& change : context.Plan().Substitutions) {
    const int day = context.PlanDay(change.DayOffset);
    if (range.Contains(day) && filter(change)) changes.push_back({day, &change});
  }
  // The sort is stable, so changes with the same day and period keep plan order.
  std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
    return a.Day != b.Day ? a.Day < b.Day : a.Change->Period < b.Change->Period;
  });
  return changes;
}

// Items of 0 or less means no limit. For example, Items 5 with 8 sorted rows keeps the first 5.
// The cap applies per section, so a plan of several days shows up to Items rows on each day.
void LimitRows(const TRefPageContext& context, TRefPageSection& section) {
  const int items = context.Request().Items;
  if (items > 0 && section.Rows.size() > static_cast<size_t>(items)) section.Rows.resize(items);
}

// The school days of a daily plan: a weekend start moves to Monday; all
// weeks means every day that has a change.
std::vector<int> PlanDays(const TRefPageContext& context) {
  const TRefDayRange range = context.Range(1);
  std::vector<int> days;
  // For all weeks, the days are every day that has at least one change, sorted with duplicates
  // removed. This path skips the weekend move and the 31-day cap.
  if (range.All) {
    for (const TRefSubstitution& change : context.Plan().Substitutions)
      days.push_back(context.PlanDay(change.DayOffset));
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
  }
  int first = range.First;
  int end = range.End;
  // A weekday number above 5 is a weekend day, since 1 to 5 are kept as school days. End is kept
  // at least one past the moved start. For example, a one-day range from Saturday d runs first to
  // d+1, end d+2, then first d+2, end d+3, giving Monday alone.
  while (RefWeekday(first) > 5) {
    ++first;
    end = std::max(end, first + 1);
  }
  // End is exclusive. Weekend days inside the range are skipped, and collection stops at
  // kMaxPlanDays school days.
  for (int day = first; day < end && static_cast<int>(days.size()) < kMaxPlanDays; ++day)
    if (RefWeekday(day) <= 5) days.push_back(day);
  return days;
}

// By class, changes sort by Class; by teacher, by Teacher. For any other kind the key is empty for
// every change, so only Period decides, and ties keep ChangesIn's order.
void SortForKind(std::vector<TDatedChange>& changes, TRefPageKind kind) {
  auto key = [kind](const TRefSubstitution& change) {
    if (kind == TRefPageKind::DaySubstitutionsByClass) return change.Class;
    if (kind == TRefPageKind::DaySubstitutionsByTeacher) return change.Teacher;
    return std::string();
  };
  std::stable_sort(changes.begin(), changes.end(), [&key](const auto& a, const auto& b) {
    // The key lambda returns strings by value, so both keys are copied on every comparison.
    const std::string key_a = key(*a.Change), key_b = key(*b.Change);
    return key_a != key_b ? key_a < key_b : a.Change->Period < b.Change->Period;
  });
}

TRefPageSection AbsenceSection(const TRefPageContext& context, int day) {
  TRefPageSection section;
  section.Name = "absences-" + RefIsoDate(day);
  section.Heading = "Abwesend";
  section.EmptyText = "Keine Abwesenheiten.";
  section.Columns = {{"kind", "Art"}, {"who", "Wer"}, {"reason", "Grund"}};
  // Absence kinds must be one of these three keys. For any other Kind, map::at throws
  // std::out_of_range while the page is being built.
  static const std::map<std::string, std::string> kKindNames = {
      {"teacher", "Lehrer"}, {"class", "Klasse"}, {"room", "Raum"}};
  for (const TRefAbsence& absence : context.Plan().Absences) {
    // Both ends of an absence are inclusive. Absences are not narrowed by the call's identifier,
    // so every absence on that day is listed.
    if (day < context.PlanDay(absence.FromOffset) || day > context.PlanDay(absence.ToOffset))
      continue;
    section.Rows.push_back(
        {{kKindNames.at(absence.Kind), absence.Who, absence.Reason}, "", "", {}});
  }
  return section;
}

// Used for the document and for navigation links. Any kind other than by-class and by-teacher gets
// the by-period keyword.
const char* DayKeyword(TRefPageKind kind) {
  if (kind == TRefPageKind::DaySubstitutionsByClass) return "daysubstclass";
  if (kind == TRefPageKind::DaySubstitutionsByTeacher) return "daysubstteacher";
  return "daysubsthour";
}

// The call's name, when it gives one, narrows the plan to one class
// (by period and by class) or one teacher (by teacher).
std::function<bool(const TRefSubstitution&)> DayFilter(const TRefPageContext& context,
                                                       TRefPageKind kind) {
  const std::string& identifier = context.Request().Identifier;
  // The by-teacher kind matches the resolved teacher as the replaced teacher or as the substitute.
  // The by-period and by-class kinds treat the identifier as a class.
  if (identifier.empty()) return [](const TRefSubstitution&) { return true; };
  if (kind == TRefPageKind::DaySubstitutionsByTeacher) {
    const std::string name =
        RefRequireItem(context.Plan().Teachers, identifier, "Der Lehrer").Short;
    return [name](const auto& c) { return c.Teacher == name || c.Substitute == name; };
  }
  const std::string name = RefRequireItem(context.Plan().Classes, identifier, "Die Klasse").Short;
  return [name](const auto& c) { return c.Class == name; };
}

// The call's start time ("hh:nn") when it falls on `day`, else "".
std::string StartTimeOn(const TRefPageContext& context, int day) {
  // The start time only narrows the day on which the call's StartDate falls; the other days of the
  // plan stay complete.
  const TDateTime start = context.Request().StartDate;
  return RefDayOf(start) == day ? RefTimeOfDayText(start) : "";
}

// A start time shows what is still to come that day: changes in periods
// that have ended by `from` are left out. Periods without an end time stay.
void DropEndedPeriods(const TRefPlan& plan, const std::string& from,
                      std::vector<TDatedChange>& changes) {
  std::erase_if(changes, [&](const TDatedChange& change) {
    const std::string end = RefPeriodEnd(plan, change.Change->Period);
    // End times compare as "hh:nn" text, and equal counts as ended. For example, from "10:00"
    // drops a period ending "09:45" or "10:00" and keeps one ending "10:45". A period with an
    // empty end is never dropped.
    return !end.empty() && end <= from;
  });
}

std::string DateParameter(int day) {
  return "startdate=" + RefDateText(day);
}

}  // namespace

TRefPageDocument BuildRefDaySubstitutionsPage(const TRefPageContext& context, TRefPageKind kind) {
  // The identifier is resolved before the days are worked out, and the same filter serves every
  // day section.
  const auto filter = DayFilter(context, kind);
  const std::vector<int> days = PlanDays(context);
  TRefPageDocument document = context.NewDocument(DayKeyword(kind), "Vertretungsplan");
  if (!days.empty()) {
    document.Subtitle = days.size() == 1
                            ? RefLongDateText(days.front())
                            : RefDateText(days.front()) + " bis " + RefDateText(days.back());
    const std::string start_time = StartTimeOn(context, days.front());
    if (!start_time.empty()) document.Subtitle += ", ab " + start_time + " Uhr";
    // The previous-day link walks back over the weekend. For example, a first day on Monday d
    // tries d-1 (Sunday) and d-2 (Saturday), then settles on Friday d-3. The next-day link is not
    // adjusted, because PlanDays moves a weekend start forward to Monday.
    int previous = days.front() - 1;
    while (RefWeekday(previous) > 5) --previous;
    document.Navigation.push_back(
        {"Vortag", context.Link(DayKeyword(kind), "", DateParameter(previous))});
    document.Navigation.push_back(
        {"Folgetag", context.Link(DayKeyword(kind), "", DateParameter(days.back() + 1))});
  }
  // These three links carry no date, so switching the order goes back to the context's default
  // day.
  document.Navigation.push_back({"nach Stunden", context.Link("daysubsthour")});
  document.Navigation.push_back({"nach Klassen", context.Link("daysubstclass")});
  document.Navigation.push_back({"nach Lehrern", context.Link("daysubstteacher")});
  // Each day adds one section of changes and one of absences. Their names carry the ISO date, so
  // sections on different days never share a name.
  for (const int day : days) {
    TRefDayRange one_day;
    one_day.First = day;
    one_day.End = day + 1;
    std::vector<TDatedChange> changes = ChangesIn(context, one_day, filter);
    const std::string start_time = StartTimeOn(context, day);
    if (!start_time.empty()) DropEndedPeriods(context.Plan(), start_time, changes);
    SortForKind(changes, kind);
    TRefPageSection section;
    section.Name = "day-" + RefIsoDate(day);
    section.Heading = RefLongDateText(day);
    section.EmptyText = "Keine Vertretungen.";
    section.Columns = ChangeColumns(false);
    for (const TDatedChange& change : changes) section.Rows.push_back(ChangeRow(change, false));
    // The cap is applied after sorting, so it keeps the first rows in the page's order.
    LimitRows(context, section);
    document.Sections.push_back(std::move(section));
    document.Sections.push_back(AbsenceSection(context, day));
  }
  return document;
}

namespace {

// The keyword names both the document and its links. Title prefixes the page title, and ByClass
// decides whether names come from Classes or Teachers.
struct TListKind {
  const char* Keyword;
  const char* Title;
  bool ByClass;
  // Whether the change belongs to the named class or teacher.
  bool (*Matches)(const TRefSubstitution&, const std::string&);
};

// The default branch serves SubstituteTeachers and any kind not listed. It matches changes where
// the name is the substitute only.
TListKind ListKind(TRefPageKind kind) {
  switch (kind) {
    case TRefPageKind::ClassSubstitutions:
      return {"classsubst", "Vertretungen der Klasse", true,
              [](const TRefSubstitution& c, const std::string& n) { return c.Class == n; }};
    case TRefPageKind::TeacherSubstitutions:
      return {"teachersubst", "Vertretungen des Lehrers", false,
              [](const TRefSubstitution& c, const std::string& n) {
                // A teacher's list holds changes where the teacher is either the one replaced or
                // the substitute.
                return c.Teacher == n || c.Substitute == n;
              }};
    default:
      return {"substteacher", "Vertretungseinsätze", false,
              [](const TRefSubstitution& c, const std::string& n) { return c.Substitute == n; }};
  }
}

// The names with their number of changes in the range, each linking to its list.
TRefPageDocument SubstitutionIndex(const TRefPageContext& context, const TListKind& list,
                                   const TRefDayRange& range) {
  TRefPageDocument document = context.NewDocument(list.Keyword, list.Title);
  TRefPageSection section;
  section.Name = list.ByClass ? "classes" : "teachers";
  section.Columns = {{"short", "Kürzel"}, {"name", "Name"}, {"count", "Änderungen"}};
  // Each name runs its own full ChangesIn pass, filtering and sorting all changes just to take the
  // count.
  const auto add = [&](const TRefNamedItem& item) {
    const size_t count = ChangesIn(context, range, [&](const auto& c) {
                           return list.Matches(c, item.Short);
                         }).size();
    // The substitute index leaves out teachers with no duties in the range. The class and teacher
    // indexes list every name, including those with 0.
    const bool substitutes_only = std::string(list.Keyword) == "substteacher";
    if (substitutes_only && count == 0) return;
    section.Rows.push_back({{item.Short, item.Name, std::to_string(count)},
                            context.Link(list.Keyword, item.Short),
                            "",
                            {}});
  };
  if (list.ByClass) {
    for (const TRefClass& item : context.Plan().Classes) add(item);
  } else {
    for (const TRefNamedItem& item : context.Plan().Teachers) add(item);
  }
  document.Sections.push_back(std::move(section));
  return document;
}

}  // namespace

TRefPageDocument BuildRefSubstitutionListPage(const TRefPageContext& context, TRefPageKind kind) {
  const TListKind list = ListKind(kind);
  // A range of 7 days is used when the call gives no end.
  const TRefDayRange range = context.Range(7);
  const std::string& identifier = context.Request().Identifier;
  if (identifier.empty()) return SubstitutionIndex(context, list, range);
  // The cast gives both branches of the conditional the same base reference type, TRefNamedItem.
  // Only Short is read afterwards.
  const TRefNamedItem& item =
      list.ByClass ? static_cast<const TRefNamedItem&>(
                         RefRequireItem(context.Plan().Classes, identifier, "Die Klasse"))
                   : RefRequireItem(context.Plan().Teachers, identifier, "Der Lehrer");
  TRefPageDocument document =
      context.NewDocument(list.Keyword, std::string(list.Title) + " " + item.Short);
  document.Identifier = item.Short;
  document.Subtitle =
      range.All ? "Alle Wochen" : RefDateText(range.First) + " bis " + RefDateText(range.End - 1);
  document.Navigation.push_back({"Übersicht", context.Link(list.Keyword)});
  TRefPageSection section;
  section.Name = "changes";
  section.EmptyText = "Keine Vertretungen.";
  section.Columns = ChangeColumns(true);
  // Rows come in ChangesIn order, by day then period, each with its date column.
  for (const TDatedChange& change :
       ChangesIn(context, range, [&](const auto& c) { return list.Matches(c, item.Short); }))
    section.Rows.push_back(ChangeRow(change, true));
  LimitRows(context, section);
  document.Sections.push_back(std::move(section));
  return document;
}
