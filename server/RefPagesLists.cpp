/*
 * Builds the listing pages as TRefPageDocument values, each read from the context's plan and
 * request. Every builder asks the context for a new document and fills it with sections of columns
 * and rows. Each row holds its cells in column order, a link made by context.Link, a row mark and
 * a list of cell marks. Only calendar rows carry a mark. The supervision and calendar pages first
 * resolve the call's identifier through RefRequireItem to a short name, so the title, the filter
 * and the document's Identifier use that short name rather than the raw text of the call.
 */
#include "server/RefPagesLists.h"

#include <algorithm>

namespace {

// Events of a calendar page when the call gives no end: four weeks ahead.
constexpr int kCalendarDays = 28;

// A two-cell row with a link, no row mark and no cell marks. Only the home page uses it.
TRefPageRow LinkRow(const std::string& label, const std::string& text, const std::string& link) {
  return {{label, text}, link, "", {}};
}

// One row per item, in plan order, with short name and long name. Each row links to the keyword's
// page for that item's short name, so the keyword must be the page keyword of the item's own kind.
TRefPageSection NamedSection(const TRefPageContext& context, const std::string& name,
                             const std::string& keyword, const std::vector<TRefNamedItem>& items) {
  TRefPageSection section;
  section.Name = name;
  section.Columns = {{"short", "Kürzel"}, {"name", "Name"}};
  for (const TRefNamedItem& item : items)
    section.Rows.push_back({{item.Short, item.Name}, context.Link(keyword, item.Short), "", {}});
  return section;
}

}  // namespace

TRefPageDocument BuildRefHomePage(const TRefPageContext& context) {
  // The home page is titled with the school name, and its subtitle is today's date in long form.
  TRefPageDocument document = context.NewDocument("home", context.Plan().SchoolName);
  document.Subtitle = RefLongDateText(context.Today());
  TRefPageSection section;
  section.Name = "pages";
  section.Columns = {{"title", "Seite"}, {"description", "Inhalt"}};
  // The rows appear in this order. The calendar link alone passes a third Link argument,
  // "content=html", as an extra parameter.
  section.Rows = {
      LinkRow("Vertretungen heute", "nach Stunden", context.Link("daysubsthour")),
      LinkRow("Vertretungen nach Klassen", "heute", context.Link("daysubstclass")),
      LinkRow("Vertretungen nach Lehrern", "heute", context.Link("daysubstteacher")),
      LinkRow("Klassen", "Stundenpläne der Klassen", context.Link("class")),
      LinkRow("Lehrer", "Stundenpläne der Lehrer", context.Link("teacher")),
      LinkRow("Räume", "Belegung der Räume", context.Link("room")),
      LinkRow("Fächer", "Unterricht nach Fächern", context.Link("subject")),
      LinkRow("Schüler", "Stundenpläne der Schüler", context.Link("student")),
      LinkRow("Aufsichten", "Pausenaufsichten", context.Link("supervision")),
      LinkRow("Vertretungslehrer", "Vertretungseinsätze", context.Link("substteacher")),
      LinkRow("Kalender", "Termine", context.Link("calendar", "", "content=html")),
  };
  document.Sections.push_back(std::move(section));
  return document;
}

TRefPageDocument BuildRefIndexPage(const TRefPageContext& context, TRefPageKind kind) {
  const TRefPlan& plan = context.Plan();
  // The default branch serves Class and every kind not listed, so any other kind gets the class
  // index.
  switch (kind) {
    case TRefPageKind::Teacher: {
      TRefPageDocument document = context.NewDocument("teacher", "Lehrer");
      document.Sections.push_back(NamedSection(context, "teachers", "teacher", plan.Teachers));
      return document;
    }
    case TRefPageKind::Room: {
      TRefPageDocument document = context.NewDocument("room", "Räume");
      document.Sections.push_back(NamedSection(context, "rooms", "room", plan.Rooms));
      return document;
    }
    case TRefPageKind::Subject: {
      TRefPageDocument document = context.NewDocument("subject", "Fächer");
      document.Sections.push_back(NamedSection(context, "subjects", "subject", plan.Subjects));
      return document;
    }
    case TRefPageKind::Student: {
      TRefPageDocument document = context.NewDocument("student", "Schüler");
      TRefPageSection section;
      section.Name = "students";
      section.Columns = {{"short", "Kürzel"}, {"name", "Name"}, {"class", "Klasse"}};
      // Pupils get a third column with their class; the link still uses the pupil's own short
      // name.
      for (const TRefPupil& pupil : plan.Pupils)
        section.Rows.push_back(
            {{pupil.Short, pupil.Name, pupil.Class}, context.Link("student", pupil.Short), "", {}});
      document.Sections.push_back(std::move(section));
      return document;
    }
    default: {
      TRefPageDocument document = context.NewDocument("class", "Klassen");
      TRefPageSection section;
      section.Name = "classes";
      section.Columns = {{"short", "Klasse"}, {"name", "Name"}, {"teacher", "Klassenlehrer"}};
      // Classes show their class teacher as text only; the row links to the class page, not to the
      // teacher.
      for (const TRefClass& item : plan.Classes)
        section.Rows.push_back({{item.Short, item.Name, item.ClassTeacher},
                                context.Link("class", item.Short),
                                "",
                                {}});
      document.Sections.push_back(std::move(section));
      return document;
    }
  }
}

TRefPageDocument BuildRefSupervisionsPage(const TRefPageContext& context) {
  // With no identifier, every duty is listed. With one, only duties whose Teacher equals the
  // resolved short name are listed.
  const std::string& identifier = context.Request().Identifier;
  std::string teacher;
  if (!identifier.empty())
    teacher = RefRequireItem(context.Plan().Teachers, identifier, "Der Lehrer").Short;
  TRefPageDocument document =
      context.NewDocument("supervision", teacher.empty() ? "Aufsichten" : "Aufsichten " + teacher);
  document.Identifier = teacher;
  if (!teacher.empty())
    document.Navigation.push_back({"Alle Aufsichten", context.Link("supervision")});
  std::vector<TRefSupervision> duties;
  for (const TRefSupervision& duty : context.Plan().Supervisions)
    if (teacher.empty() || duty.Teacher == teacher) duties.push_back(duty);
  // Stable sort by weekday, then by the Time text compared as strings, so duties with equal day
  // and time keep plan order.
  std::stable_sort(duties.begin(), duties.end(), [](const auto& a, const auto& b) {
    return a.Weekday != b.Weekday ? a.Weekday < b.Weekday : a.Time < b.Time;
  });
  TRefPageSection section;
  section.Name = "supervisions";
  section.EmptyText = "Keine Aufsichten.";
  section.Columns = {{"day", "Tag"}, {"time", "Zeit"}, {"place", "Ort"}, {"teacher", "Lehrer"}};
  // Each row links to the duty teacher's own page, also on the page of all duties.
  for (const TRefSupervision& duty : duties)
    section.Rows.push_back({{RefWeekdayName(duty.Weekday), duty.Time, duty.Place, duty.Teacher},
                            context.Link("supervision", duty.Teacher),
                            "",
                            {}});
  document.Sections.push_back(std::move(section));
  return document;
}

TRefPageDocument BuildRefCalendarPage(const TRefPageContext& context) {
  const std::string& identifier = context.Request().Identifier;
  std::string class_name;
  if (!identifier.empty())
    class_name = RefRequireItem(context.Plan().Classes, identifier, "Die Klasse").Short;
  // The context computes the shown range. kCalendarDays is the length it uses when the call gives
  // no end.
  const TRefDayRange range = context.Range(kCalendarDays);
  TRefPageDocument document = context.NewDocument("calendar", "Kalender");
  document.Identifier = class_name;
  // End is exclusive, so the last shown date is End - 1; for example, First 100 and End 128 give
  // 100 to 127.
  document.Subtitle =
      range.All ? "Alle Termine" : RefDateText(range.First) + " bis " + RefDateText(range.End - 1);
  std::vector<const TRefEvent*> events;
  for (const TRefEvent& event : context.Plan().Events) {
    const int first = context.PlanDay(event.DayOffset);
    // An event with Days 0 or less counts as one day. For example, first day 100 with Days 3 tests
    // overlap on 100..102, and with Days 0 it tests 100..100.
    if (!range.Overlaps(first, first + std::max(event.Days, 1) - 1)) continue;
    // Events with empty Classes belong to every class. Otherwise Classes is read as a
    // space-separated list, and padding both sides with spaces matches whole names only, so "5a"
    // does not match inside "15a 6b".
    if (!class_name.empty() && !event.Classes.empty() &&
        (" " + event.Classes + " ").find(" " + class_name + " ") == std::string::npos)
      continue;
    events.push_back(&event);
  }
  // Pointers into the plan avoid copying events. The sort is by start offset alone and is stable,
  // so events on the same day keep plan order.
  std::stable_sort(events.begin(), events.end(),
                   [](const auto* a, const auto* b) { return a->DayOffset < b->DayOffset; });
  TRefPageSection section;
  section.Name = "events";
  section.EmptyText = "Keine Termine.";
  section.Columns = {
      {"date", "Datum"}, {"title", "Termin"}, {"classes", "Klassen"}, {"note", "Hinweis"}};
  for (const TRefEvent* event : events) {
    const int first = context.PlanDay(event->DayOffset);
    std::string date = RefDateText(first);
    // Only events longer than one day show a range. For example, a start of 100 with Days 3 shows
    // the dates of days 100 and 102.
    if (event->Days > 1) date += " - " + RefDateText(first + event->Days - 1);
    // Calendar rows have no link. The "today" mark goes only to events that start today, not to a
    // multi-day event already running.
    section.Rows.push_back(
        {{date, event->Title, event->Classes.empty() ? "alle" : event->Classes, event->Note},
         "",
         first == context.Today() ? "today" : "",
         {}});
  }
  document.Sections.push_back(std::move(section));
  return document;
}
