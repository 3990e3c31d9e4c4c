/*
 * Builds the timetable page of a class, teacher, room, subject or pupil. ResolveView turns the
 * call's identifier into a TTimetableView, which is a kind plus a short name, together with the
 * page title and link keyword. The builder then adds a grid of periods by weekdays 1 to 5 and a
 * data-only section of lesson records for the same week. Regular lessons come from the plan by
 * weekday. Changes are added only when a single week is shown, matched by plan day and period. A
 * pupil's page uses the view of the pupil's class.
 */
#include "server/RefPagesTimetable.h"

namespace {

// Which lessons and changes belong to the timetable, and how a lesson is
// written in its cell (the viewer's own name is left out).
struct TTimetableView {
  // Kind selects the lesson field compared with Name. Every kind other than Teacher, Room and
  // Subject is matched by class.
  TRefPageKind Kind;
  std::string Name;

  bool Shows(const TRefLesson& lesson) const {
    switch (Kind) {
      case TRefPageKind::Teacher:
        return lesson.Teacher == Name;
      case TRefPageKind::Room:
        return lesson.Room == Name;
      case TRefPageKind::Subject:
        return lesson.Subject == Name;
      default:
        return lesson.Class == Name;
    }
  }
  bool Shows(const TRefSubstitution& change) const {
    switch (Kind) {
      case TRefPageKind::Teacher:
        // Changes match a teacher who is either replaced or substitute, while lessons match the
        // Teacher field alone.
        return change.Teacher == Name || change.Substitute == Name;
      case TRefPageKind::Room:
        return change.Room == Name;
      case TRefPageKind::Subject:
        return change.Subject == Name;
      default:
        return change.Class == Name;
    }
  }
  // Each cell leaves out the field the view is about. For example, a teacher's cell shows subject,
  // class and room; a class's cell shows subject, teacher and room.
  std::string CellText(const TRefLesson& lesson) const {
    switch (Kind) {
      case TRefPageKind::Teacher:
        return lesson.Subject + " " + lesson.Class + " " + lesson.Room;
      case TRefPageKind::Room:
        return lesson.Subject + " " + lesson.Class + " " + lesson.Teacher;
      case TRefPageKind::Subject:
        return lesson.Class + " " + lesson.Teacher + " " + lesson.Room;
      default:
        return lesson.Subject + " " + lesson.Teacher + " " + lesson.Room;
    }
  }
};

// The text is the kind followed by the non-empty class, subject, substitute and room; the replaced
// teacher is never written. For example, kind "Entfall", class "5a" and subject "M" give "Entfall:
// 5a M".
std::string ChangeText(const TRefSubstitution& change) {
  std::string text = change.Kind + ":";
  if (!change.Class.empty()) text += " " + change.Class;
  if (!change.Subject.empty()) text += " " + change.Subject;
  if (!change.Substitute.empty()) text += " " + change.Substitute;
  if (!change.Room.empty()) text += " " + change.Room;
  return text;
}

struct TNamedView {
  TTimetableView View;
  std::string Title;
  std::string IndexKeyword;
  std::string Identifier;  // the short name the page is about
};

TNamedView ResolveView(const TRefPageContext& context, TRefPageKind kind) {
  const TRefPlan& plan = context.Plan();
  const std::string& identifier = context.Request().Identifier;
  switch (kind) {
    case TRefPageKind::Teacher: {
      const auto& teacher = RefRequireItem(plan.Teachers, identifier, "Der Lehrer");
      return {{kind, teacher.Short},
              "Stundenplan " + teacher.Name + " (" + teacher.Short + ")",
              "teacher",
              teacher.Short};
    }
    case TRefPageKind::Room: {
      const auto& room = RefRequireItem(plan.Rooms, identifier, "Der Raum");
      return {{kind, room.Short}, "Raumplan " + room.Short, "room", room.Short};
    }
    case TRefPageKind::Subject: {
      const auto& subject = RefRequireItem(plan.Subjects, identifier, "Das Fach");
      return {{kind, subject.Short}, "Fach " + subject.Name, "subject", subject.Short};
    }
    case TRefPageKind::Student: {
      const auto& pupil = RefRequireItem(plan.Pupils, identifier, "Der Schüler");
      // A pupil gets the view of their class, so the grid is the class timetable. Identifier stays
      // the pupil's short name, so links return to the pupil page.
      return {{TRefPageKind::Class, pupil.Class},
              "Stundenplan " + pupil.Name + " (" + pupil.Class + ")",
              "student",
              pupil.Short};
    }
    default: {
      const auto& item = RefRequireItem(plan.Classes, identifier, "Die Klasse");
      return {{TRefPageKind::Class, item.Short},
              "Stundenplan Klasse " + item.Short,
              "class",
              item.Short};
    }
  }
}

std::vector<TRefSubstitution> ChangesOn(const TRefPageContext& context, const TTimetableView& view,
                                        int day, int period) {
  // Matching changes are copied. Every grid cell calls this, so each call scans all substitutions.
  std::vector<TRefSubstitution> changes;
  for (const TRefSubstitution& change : context.Plan().Substitutions)
    if (context.PlanDay(change.DayOffset) == day && change.Period == period && view.Shows(change))
      changes.push_back(change);
  return changes;
}

// One grid cell: the regular lessons, then the changes of that day.
void FillCell(const TRefPageContext& context, const TTimetableView& view, int weekday, int period,
              int day, bool with_changes, TRefPageRow& row) {
  // Several lessons in the same slot are joined by newlines, in plan order.
  std::string text;
  for (const TRefLesson& lesson : context.Plan().Lessons)
    if (lesson.Weekday == weekday && lesson.Period == period && view.Shows(lesson))
      text += (text.empty() ? "" : "\n") + view.CellText(lesson);
  std::string mark;
  if (with_changes) {
    for (const TRefSubstitution& change : ChangesOn(context, view, day, period)) {
      text += (text.empty() ? "" : "\n") + ChangeText(change);
      // When several changes fall in one cell, all are written, but the mark is that of the last
      // one.
      mark = change.Kind == "Entfall" ? "cancelled" : "changed";
    }
  }
  // Cells and CellMarks grow together and must stay index-aligned, which is why the period column
  // also gets an empty mark.
  row.Cells.push_back(text);
  row.CellMarks.push_back(mark);
}

TRefPageSection GridSection(const TRefPageContext& context, const TTimetableView& view, int monday,
                            bool with_changes) {
  TRefPageSection grid;
  grid.Name = "grid";
  grid.IsGrid = true;
  grid.Columns.push_back({"period", "Stunde"});
  for (int weekday = 1; weekday <= 5; ++weekday) {
    // With a week, the label is the short day name plus the first six characters of that day's
    // date text; for all weeks, it is the full day name. Column keys are always the short names.
    const std::string label = with_changes ? RefWeekdayShort(weekday) + " " +
                                                 RefDateText(monday + weekday - 1).substr(0, 6)
                                           : RefWeekdayName(weekday);
    grid.Columns.push_back({RefWeekdayShort(weekday), label});
  }
  // There is one row per plan period, in plan order. The first cell holds the number, a dot, a
  // newline and the period's time.
  for (const TRefPeriod& period : context.Plan().Periods) {
    TRefPageRow row;
    row.Cells.push_back(std::to_string(period.Number) + ".\n" +
                        RefPeriodTime(context.Plan(), period.Number));
    row.CellMarks.push_back("");
    for (int weekday = 1; weekday <= 5; ++weekday)
      FillCell(context, view, weekday, period.Number, monday + weekday - 1, with_changes, row);
    grid.Rows.push_back(std::move(row));
  }
  return grid;
}

void AddLessonRecord(const TRefPageContext& context, TRefPageSection& section, int weekday,
                     const std::string& date, const TRefLesson& lesson,
                     const TRefSubstitution* change) {
  const std::string time = RefPeriodTime(context.Plan(), lesson.Period);
  TRefPageRow row;
  row.Cells = {RefWeekdayShort(weekday),
               date,
               std::to_string(lesson.Period),
               time,
               lesson.Class,
               lesson.Subject,
               lesson.Teacher,
               lesson.Room,
               change ? change->Kind : "",
               change ? change->Substitute : "",
               change ? change->Note : ""};
  section.Rows.push_back(std::move(row));
}

// The same week as records: one per lesson, a change on the lesson's
// period named next to it; dates only when a week is shown.
TRefPageSection LessonRecords(const TRefPageContext& context, const TTimetableView& view,
                              int monday, bool with_changes) {
  TRefPageSection section;
  section.Name = "lessons";
  section.DataOnly = true;
  section.Columns = {{"day", "Tag"},         {"date", "Datum"},
                     {"period", "Stunde"},   {"time", "Zeit"},
                     {"class", "Klasse"},    {"subject", "Fach"},
                     {"teacher", "Lehrer"},  {"room", "Raum"},
                     {"change", "Änderung"}, {"substitute", "Vertretung"},
                     {"note", "Hinweis"}};
  for (int weekday = 1; weekday <= 5; ++weekday) {
    const int day = monday + weekday - 1;
    // Records carry an ISO date only when a single week is shown; for all weeks the date is empty.
    const std::string date = with_changes ? RefIsoDate(day) : "";
    for (const TRefLesson& lesson : context.Plan().Lessons) {
      if (lesson.Weekday != weekday || !view.Shows(lesson)) continue;
      const TRefSubstitution* change = nullptr;
      std::vector<TRefSubstitution> changes;
      if (with_changes) changes = ChangesOn(context, view, day, lesson.Period);
      // Only a change for the lesson's own class is attached, and the last such change wins. The
      // pointer refers into the local vector, which lives until AddLessonRecord returns.
      for (const TRefSubstitution& candidate : changes)
        if (candidate.Class == lesson.Class) change = &candidate;
      AddLessonRecord(context, section, weekday, date, lesson, change);
    }
  }
  return section;
}

}  // namespace

TRefPageDocument BuildRefTimetablePage(const TRefPageContext& context, TRefPageKind kind) {
  const TNamedView named = ResolveView(context, kind);
  const int week = context.Request().Week;
  // All weeks shows the regular timetable: no dates and no changes in either section.
  const bool all_weeks = week == kRefAllWeeks;
  // The shown week is the Monday of the week holding the context's first school day.
  const int monday = RefMondayOf(context.FirstSchoolDay());

  TRefPageDocument document = context.NewDocument(named.IndexKeyword, named.Title);
  document.Identifier = named.Identifier;
  document.Subtitle = all_weeks
                          ? "Regulärer Stundenplan"
                          : "Woche vom " + RefDateText(monday) + " bis " + RefDateText(monday + 4);
  const std::string& name = named.Identifier;
  // This is the shown week's distance from today's week. For example, a Monday 14 days after
  // today's Monday gives 2, and the links carry week=1 and week=3. For all weeks it is 0, giving
  // week=-1 and week=1.
  const int shown = all_weeks ? 0 : (monday - RefMondayOf(context.Today())) / 7;
  document.Navigation.push_back(
      {"Vorige Woche",
       context.Link(named.IndexKeyword, name, "week=" + std::to_string(shown - 1))});
  document.Navigation.push_back(
      {"Nächste Woche",
       context.Link(named.IndexKeyword, name, "week=" + std::to_string(shown + 1))});
  document.Navigation.push_back({"Übersicht", context.Link(named.IndexKeyword)});
  // Both sections use the same Monday and the same flag, so grid and records describe the same
  // week.
  document.Sections.push_back(GridSection(context, named.View, monday, !all_weeks));
  document.Sections.push_back(LessonRecords(context, named.View, monday, !all_weeks));
  return document;
}
