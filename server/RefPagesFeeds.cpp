/*
 * Builds the app feeds: BuildRefFeedPage picks one of five section builders by page kind and puts
 * the result in a document without navigation. Each builder reads the plan through the context,
 * turns plan offsets into absolute days with PlanDay, and filters by the call's Range, which
 * defaults to a week. After building, Items cuts the rows of the single section. An identifier
 * that names nothing refuses the page with "902 Not found".
 */
#include "server/RefPagesFeeds.h"

#include <algorithm>
#include <functional>

namespace {

// Feeds without an end date cover a week from their first day.
constexpr int kFeedDays = 7;
// A lessons feed of more days than this is cut.
constexpr int kMaxLessonDays = 62;

using TLessonFilter = std::function<bool(const TRefLesson&)>;

// The lessons feed names one class, teacher, room, subject or pupil: by the
// call's detail kind when it gives one, else by whichever list knows the name.
TLessonFilter LessonFilter(const TRefPageContext& context) {
  // An empty identifier keeps every lesson. When the detail kind is none of the five, `any` is
  // true and the lists are tried in the order classes, teachers, rooms, subjects, pupils, so a
  // name that is both a class and a room selects the class. Each filter captures the stored short
  // name rather than the identifier as sent, so a percent-encoded identifier still matches
  // lessons.
  const TRefPlan& plan = context.Plan();
  const std::string& identifier = context.Request().Identifier;
  if (identifier.empty()) return [](const TRefLesson&) { return true; };
  const TRefPageKind detail = context.Request().DetailType;
  const bool any = detail != TRefPageKind::Class && detail != TRefPageKind::Teacher &&
                   detail != TRefPageKind::Room && detail != TRefPageKind::Subject &&
                   detail != TRefPageKind::Student;
  if ((any || detail == TRefPageKind::Class) && RefFindItem(plan.Classes, identifier)) {
    const std::string name = RefFindItem(plan.Classes, identifier)->Short;
    return [name](const TRefLesson& lesson) { return lesson.Class == name; };
  }
  if ((any || detail == TRefPageKind::Teacher) && RefFindItem(plan.Teachers, identifier)) {
    const std::string name = RefFindItem(plan.Teachers, identifier)->Short;
    return [name](const TRefLesson& lesson) { return lesson.Teacher == name; };
  }
  if ((any || detail == TRefPageKind::Room) && RefFindItem(plan.Rooms, identifier)) {
    const std::string name = RefFindItem(plan.Rooms, identifier)->Short;
    return [name](const TRefLesson& lesson) { return lesson.Room == name; };
  }
  if ((any || detail == TRefPageKind::Subject) && RefFindItem(plan.Subjects, identifier)) {
    const std::string name = RefFindItem(plan.Subjects, identifier)->Short;
    return [name](const TRefLesson& lesson) { return lesson.Subject == name; };
  }
  // A pupil is matched through the pupil's class, so the feed lists every lesson of that class.
  if ((any || detail == TRefPageKind::Student) && RefFindItem(plan.Pupils, identifier)) {
    const std::string name = RefFindItem(plan.Pupils, identifier)->Class;
    return [name](const TRefLesson& lesson) { return lesson.Class == name; };
  }
  // This is reached when no allowed list knows the name, for example a class name sent with detail
  // kind Teacher.
  throw ERefPageRefusal(kRefNotFound, "\"" + identifier + "\" ist nicht bekannt.");
}

// A change matches by day, period and class; a change with an empty teacher matches any teacher.
// The first match in plan order wins.
const TRefSubstitution* ChangeOf(const TRefPageContext& context, int day,
                                 const TRefLesson& lesson) {
  for (const TRefSubstitution& change : context.Plan().Substitutions)
    if (context.PlanDay(change.DayOffset) == day && change.Period == lesson.Period &&
        change.Class == lesson.Class &&
        (change.Teacher.empty() || change.Teacher == lesson.Teacher))
      return &change;
  return nullptr;
}

TRefPageSection LessonsFeed(const TRefPageContext& context) {
  const TLessonFilter filter = LessonFilter(context);
  const TRefDayRange range = context.Range(kFeedDays);
  TRefPageSection section;
  section.Name = "lessons";
  section.Columns = {{"date", "Datum"},      {"day", "Tag"},
                     {"period", "Stunde"},   {"time", "Zeit"},
                     {"class", "Klasse"},    {"subject", "Fach"},
                     {"teacher", "Lehrer"},  {"room", "Raum"},
                     {"change", "Änderung"}, {"substitute", "Vertretung"},
                     {"note", "Hinweis"}};
  // The cells must follow the order of Columns, because the JSON writer pairs them by index.
  const auto add = [&](const std::string& date, int weekday, const TRefLesson& lesson,
                       const TRefSubstitution* change) {
    section.Rows.push_back(
        {{date, std::to_string(weekday), std::to_string(lesson.Period),
          RefPeriodTime(context.Plan(), lesson.Period), lesson.Class, lesson.Subject,
          lesson.Teacher, lesson.Room, change ? change->Kind : "", change ? change->Substitute : "",
          change ? change->Note : ""},
         "",
         "",
         {}});
  };
  // Week 999 lists each lesson once with an empty date and no change, because changes only exist
  // for dated days.
  if (range.All) {
    // The regular week, undated.
    for (const TRefLesson& lesson : context.Plan().Lessons)
      if (filter(lesson)) add("", lesson.Weekday, lesson, nullptr);
    return section;
  }
  // This second cap applies on top of the 400-day range: with First 46006 and End 46406, end
  // becomes 46068.
  const int end = std::min(range.End, range.First + kMaxLessonDays);
  // Each day takes the lessons of its weekday, so weekend days add rows only if the plan has
  // lessons with weekday 6 or 7.
  for (int day = range.First; day < end; ++day) {
    const int weekday = RefWeekday(day);
    for (const TRefLesson& lesson : context.Plan().Lessons)
      if (lesson.Weekday == weekday && filter(lesson))
        add(RefIsoDate(day), weekday, lesson, ChangeOf(context, day, lesson));
  }
  return section;
}

TRefPageSection ChangesFeed(const TRefPageContext& context) {
  const TRefDayRange range = context.Range(kFeedDays);
  const std::string& identifier = context.Request().Identifier;
  // In this feed the identifier must be a class; an unknown name refuses the page with "Die Klasse
  // ... ist nicht bekannt."
  const TRefClass* only_class =
      identifier.empty() ? nullptr
                         : &RefRequireItem(context.Plan().Classes, identifier, "Die Klasse");
  TRefPageSection section;
  section.Name = "changes";
  section.Columns = {{"date", "Datum"},   {"period", "Stunde"},  {"class", "Klasse"},
                     {"subject", "Fach"}, {"teacher", "Lehrer"}, {"substitute", "Vertretung"},
                     {"room", "Raum"},    {"kind", "Art"},       {"note", "Hinweis"}};
  std::vector<const TRefSubstitution*> changes;
  for (const TRefSubstitution& change : context.Plan().Substitutions)
    if (range.Contains(context.PlanDay(change.DayOffset)) &&
        (only_class == nullptr || change.Class == only_class->Short))
      changes.push_back(&change);
  // Sorting by DayOffset is the same as sorting by absolute day, because PlanDay adds one Monday
  // to every offset. The stable sort keeps plan order among changes with the same day and period.
  std::stable_sort(changes.begin(), changes.end(), [](const auto* a, const auto* b) {
    return a->DayOffset != b->DayOffset ? a->DayOffset < b->DayOffset : a->Period < b->Period;
  });
  for (const TRefSubstitution* change : changes)
    section.Rows.push_back(
        {{RefIsoDate(context.PlanDay(change->DayOffset)), std::to_string(change->Period),
          change->Class, change->Subject, change->Teacher, change->Substitute, change->Room,
          change->Kind, change->Note},
         "",
         "",
         {}});
  return section;
}

TRefPageSection AbsencesFeed(const TRefPageContext& context) {
  const TRefDayRange range = context.Range(kFeedDays);
  TRefPageSection section;
  section.Name = "absences";
  section.Columns = {
      {"kind", "Art"}, {"who", "Wer"}, {"from", "Von"}, {"to", "Bis"}, {"reason", "Grund"}};
  for (const TRefAbsence& absence : context.Plan().Absences) {
    // The overlap test is inclusive of `last`: an absence from day 5 to day 9 appears in the range
    // [9, 16).
    const int first = context.PlanDay(absence.FromOffset);
    const int last = context.PlanDay(absence.ToOffset);
    if (!range.Overlaps(first, last)) continue;
    section.Rows.push_back(
        {{absence.Kind, absence.Who, RefIsoDate(first), RefIsoDate(last), absence.Reason},
         "",
         "",
         {}});
  }
  return section;
}

TRefPageSection EventsFeed(const TRefPageContext& context) {
  const TRefDayRange range = context.Range(kFeedDays);
  TRefPageSection section;
  section.Name = "events";
  section.Columns = {{"from", "Von"},
                     {"to", "Bis"},
                     {"title", "Termin"},
                     {"classes", "Klassen"},
                     {"note", "Hinweis"}};
  for (const TRefEvent& event : context.Plan().Events) {
    const int first = context.PlanDay(event.DayOffset);
    // Days of zero or less counts as one day; Days 3 at offset 2 covers offsets 2 to 4.
    const int last = first + std::max(event.Days, 1) - 1;
    if (!range.Overlaps(first, last)) continue;
    section.Rows.push_back(
        {{RefIsoDate(first), RefIsoDate(last), event.Title, event.Classes, event.Note},
         "",
         "",
         {}});
  }
  return section;
}

TRefPageSection ModifiedFeed(const TRefPageContext& context) {
  const TRefPlan& plan = context.Plan();
  TRefPageSection section;
  section.Name = "modified";
  section.Columns = {{"version", "Version"}, {"hash", "Prüfsumme"}, {"week", "Woche ab"}};
  // %016llx zero-pads, so the hash is always 16 hex digits, plus the terminator. The week column
  // is today's Monday, whatever range the call asks for.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(plan.ContentHash));
  section.Rows.push_back(
      {{plan.Version, hash, RefIsoDate(RefMondayOf(context.Today()))}, "", "", {}});
  return section;
}

}  // namespace

TRefPageDocument BuildRefFeedPage(const TRefPageContext& context, TRefPageKind kind) {
  TRefPageDocument document = context.NewDocument("feed", "Daten");
  // Feeds drop the home link that NewDocument adds.
  document.Navigation.clear();
  switch (kind) {
    case TRefPageKind::FeedLessons:
      document.Kind = "lessons";
      document.Sections.push_back(LessonsFeed(context));
      break;
    case TRefPageKind::FeedCalendarEvents:
      document.Kind = "calevents";
      document.Sections.push_back(EventsFeed(context));
      break;
    case TRefPageKind::FeedAbsences:
      document.Kind = "absences";
      document.Sections.push_back(AbsencesFeed(context));
      break;
    case TRefPageKind::FeedModified:
      document.Kind = "modified";
      document.Sections.push_back(ModifiedFeed(context));
      break;
    // FeedChanges and any kind not named above give the changes feed.
    default:
      document.Kind = "changes";
      document.Sections.push_back(ChangesFeed(context));
      break;
  }
  // Items only cuts rows after building and sorting, so the rows kept are the first in feed order;
  // Items of 0 or less keeps every row. front() exists because each case pushes exactly one
  // section.
  if (context.Request().Items > 0 &&
      document.Sections.front().Rows.size() > static_cast<size_t>(context.Request().Items))
    document.Sections.front().Rows.resize(context.Request().Items);
  return document;
}
