/*
 * Exercises the reference server's pages end to end: each call is pushed into a value list by
 * PushPageCall and answered by TRefPlanLibrary::Answer, from a demo library shared by the whole
 * suite or from a folder rewritten before every test that holds the small plan and a
 * password-protected copy of it. Parameterised suites render every page kind in every format and
 * compare cached with fresh output, and they read which days a page covers from the "Tag n" notes
 * of the small plan's changes to check week, start-day and start-time windows. Further cases cover
 * refusal markers, malformed value lists, entity tags, credentials, escaping, links and reads from
 * several threads at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include <pugixml.hpp>

#include "server/RefPagesCall.h"
#include "server/RefPagesHtml.h"
#include "server/RefPlan.h"
#include "server/RefPlanLibrary.h"
#include "support/TempFolder.h"

namespace {

using nlohmann::json;
using Kind = TRefPageKind;
using Format = TRefAnswerFormat;

const char* const kDemoGuid = "{6F0D5E2A-1C3B-4A7D-9E8F-2B1C0D3E4F5A}";

// HALVERN_SOURCE_DIR has to come from the build, since the demo plans are read from the source
// tree.
std::string DemoFolder() {
  return (std::filesystem::path(HALVERN_SOURCE_DIR) / "server" / "demo")
      .lexically_normal()
      .string();
}

TGUID Guid(const char* text) {
  // Dereferences the parsed GUID without a check, so it may only be given well-formed GUID texts
  // like the constants here.
  return *TGUID::Parse(text);
}

// The demo library and a folder with the small plan and a protected copy.
class RefPages : public testing::Test {
 protected:
  // Built once for the whole suite, so the demo's cache keeps its pages and hit count across
  // tests; tests therefore compare hit counts only against a value read just before.
  static void SetUpTestSuite() {
    FDemo = new TRefPlanLibrary(DemoFolder());
    // Bound 0: this library keeps no page, so every answer is rendered afresh.
    FDemoUncached = new TRefPlanLibrary(DemoFolder(), 0);
    FDemoPlan = new TRefPlan(LoadRefPlanFile(DemoFolder() + "/plans/demo.json"));
  }
  static void TearDownTestSuite() {
    delete FDemo;
    delete FDemoUncached;
    delete FDemoPlan;
  }
  void SetUp() override {
    std::filesystem::create_directory(FFolder.Path() / "plans");
    WriteFileText(FFolder.File("plans/small.json"), SmallPlan(kSmallPlanGuid).dump());
    json locked = SmallPlan(kProtectedPlanGuid);
    // The protected copy carries a SHA-512 crypt hash of a password with a space and an ampersand,
    // so the credential cases can tell raw from percent-encoded text.
    locked["protection"] = {{"users", {{{"name", "anna"}, {"password", CryptHash("ge heim&")}}}}};
    WriteFileText(FFolder.File("plans/locked.json"), locked.dump());
    FSmall = std::make_unique<TRefPlanLibrary>(FFolder.Path().string());
  }

  static std::string Demo(const TPageCall& call, TRefPlanLibrary* library = FDemo) {
    auto values = PushPageCall(call);
    // The third argument to Answer is true exactly when JSON is asked for.
    return library->Answer(Guid(kDemoGuid), *values, call.Format == Format::JSON);
  }
  std::string Small(const TPageCall& call, const char* guid = kSmallPlanGuid) {
    auto values = PushPageCall(call);
    return FSmall->Answer(Guid(guid), *values, call.Format == Format::JSON);
  }
  // The notes of every row of a JSON page ("Tag 3" names the change's day).
  std::set<std::string> Notes(const TPageCall& call) {
    const std::string text = Small(call);
    const json page = json::parse(text);
    std::set<std::string> notes;
    // Collects the non-empty notes of every section; in the small plan each change's note is "Tag
    // n", so the set shows which day offsets the page covered.
    for (const json& section : page["sections"])
      for (const json& row : section["rows"])
        if (row.contains("note") && !row["note"].get<std::string>().empty())
          notes.insert(row["note"].get<std::string>());
    return notes;
  }

  static inline TRefPlanLibrary* FDemo = nullptr;
  // The demo again, with every page rendered afresh.
  static inline TRefPlanLibrary* FDemoUncached = nullptr;
  static inline TRefPlan* FDemoPlan = nullptr;
  TTempFolder FFolder;
  std::unique_ptr<TRefPlanLibrary> FSmall;
};

std::set<std::string> TagNotes(int first, int last) {
  std::set<std::string> notes;
  // Clamped to the small plan's offsets -7 to 13; TagNotes(1, 0) gives the empty set that the
  // all-weeks timetable expects.
  for (int offset = std::max(first, -7); offset <= std::min(last, 13); ++offset)
    notes.insert("Tag " + std::to_string(offset));
  return notes;
}

TPageCall Call(Kind kind, const std::string& identifier = "", Format format = Format::HTML,
               const char* command = "GetContentPage") {
  TPageCall call;
  call.Command = command;
  call.ContentType = kind;
  call.Identifier = identifier;
  call.Format = format;
  return call;
}

// --- every page kind in every format ------------------------------------------

struct TPageCase {
  const char* Name;
  const char* Command;
  Kind PageKind;
  const char* Identifier;
};

const TPageCase kPageCases[] = {
    {"IndexOverview", "GetIndexPage", Kind::Index, ""},
    {"IndexClasses", "GetIndexPage", Kind::Class, ""},
    {"IndexTeachers", "GetIndexPage", Kind::Teacher, ""},
    {"IndexRooms", "GetIndexPage", Kind::Room, ""},
    {"IndexSubjects", "GetIndexPage", Kind::Subject, ""},
    {"IndexPupils", "GetIndexPage", Kind::Student, ""},
    {"IndexSupervisions", "GetIndexPage", Kind::Supervisions, ""},
    {"IndexClassSubstitutions", "GetIndexPage", Kind::ClassSubstitutions, ""},
    {"IndexTeacherSubstitutions", "GetIndexPage", Kind::TeacherSubstitutions, ""},
    {"IndexSubstituteTeachers", "GetIndexPage", Kind::SubstituteTeachers, ""},
    {"Home", "GetContentPage", Kind::Default, ""},
    {"ClassTimetable", "GetContentPage", Kind::Class, "5a"},
    {"TeacherTimetable", "GetContentPage", Kind::Teacher, "MÜL"},
    {"RoomTimetable", "GetContentPage", Kind::Room, "101"},
    {"SubjectTimetable", "GetContentPage", Kind::Subject, "D"},
    {"PupilTimetable", "GetContentPage", Kind::Student, "*pupil"},
    {"TeacherSupervisions", "GetContentPage", Kind::Supervisions, "*supervisor"},
    {"DayByPeriod", "GetContentPage", Kind::DaySubstitutionsByPeriod, ""},
    {"DayByClass", "GetContentPage", Kind::DaySubstitutionsByClass, ""},
    {"DayByTeacher", "GetContentPage", Kind::DaySubstitutionsByTeacher, ""},
    {"ClassSubstitutions", "GetContentPage", Kind::ClassSubstitutions, "5a"},
    {"TeacherSubstitutions", "GetContentPage", Kind::TeacherSubstitutions, "*absent"},
    {"SubstituteTeacher", "GetContentPage", Kind::SubstituteTeachers, "*substitute"},
    {"Calendar", "GetContentPage", Kind::Calendar, ""},
};

class RefPagesEveryKind : public RefPages,
                          public testing::WithParamInterface<std::tuple<TPageCase, Format>> {
 protected:
  // "*name" stands for a name taken from the demo plan.
  std::string Identifier(const std::string& text) const {
    if (text == "*pupil") return FDemoPlan->Pupils.front().Short;
    if (text == "*supervisor") return FDemoPlan->Supervisions.front().Teacher;
    if (text == "*absent") return FDemoPlan->Substitutions.front().Teacher;
    // Takes the first change that has a substitute; if no change has one, the text itself is
    // returned unchanged.
    if (text == "*substitute") {
      for (const auto& change : FDemoPlan->Substitutions)
        if (!change.Substitute.empty()) return change.Substitute;
    }
    return text;
  }
};

TEST_P(RefPagesEveryKind, RendersInItsFormat) {
  const auto& [page, format] = GetParam();
  TPageCall call = Call(page.PageKind, Identifier(page.Identifier), format, page.Command);
  const std::string text = Demo(call);
  // Every refusal marker begins with "90", so a page starting with it was refused.
  ASSERT_FALSE(text.starts_with("90")) << text.substr(0, 200);
  switch (format) {
    case Format::XML: {
      pugi::xml_document xml;
      ASSERT_TRUE(xml.load_string(text.c_str())) << text.substr(0, 300);
      const pugi::xml_node root = xml.child("page");
      ASSERT_TRUE(root);
      // The entity tag has 16 characters in every format; ETagOf relies on the same.
      EXPECT_EQ(std::string(root.attribute("etag").value()).size(), 16u);
      EXPECT_TRUE(root.child("section"));
      break;
    }
    case Format::JSON: {
      const json parsed = json::parse(text);
      EXPECT_EQ(parsed["etag"].get<std::string>().size(), 16u);
      EXPECT_EQ(parsed["school"], "Gesamtschule am Lindenhof");
      EXPECT_FALSE(parsed["sections"].empty());
      break;
    }
    default:
      EXPECT_TRUE(text.starts_with("<html>")) << text.substr(0, 100);
      EXPECT_NE(text.find("name=\"viewport\""), std::string::npos);
      EXPECT_NE(text.find("@media print"), std::string::npos);
      EXPECT_NE(text.find("<meta name=\"etag\""), std::string::npos);
      EXPECT_NE(text.find("</html>"), std::string::npos);
  }
}

// The minute a page shows as the time of its rendering.
std::string MinuteNow() {
  return FormatDateTime("dd.mm.yyyy hh:nn", Now());
}

TEST_P(RefPagesEveryKind, ComesFromTheCacheAsRenderedAfresh) {
  const auto& [page, format] = GetParam();
  const TPageCall call = Call(page.PageKind, Identifier(page.Identifier), format, page.Command);
  // The pages compared must fall within one minute; a new one begins at most once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string minute = MinuteNow();
    const std::string first = Demo(call);
    // Read after the first call, which may be a hit or a miss depending on earlier tests; only the
    // second call must be a hit.
    const uint64_t hits = FDemo->PageCache().Hits();
    const std::string cached = Demo(call);
    const std::string fresh = Demo(call, FDemoUncached);
    // If the minute changed while the three pages were rendered, they may differ for that reason
    // alone, so the attempt is repeated.
    if (MinuteNow() != minute) continue;
    EXPECT_EQ(FDemo->PageCache().Hits(), hits + 1) << "the page was not taken from the cache";
    EXPECT_EQ(cached, fresh);
    EXPECT_EQ(first, fresh);
    return;
  }
  FAIL() << "no attempt fell within one minute";
}

std::string PageCaseName(const testing::TestParamInfo<std::tuple<TPageCase, Format>>& info) {
  // Indexed by the format's numeric value, so Native, HTML, XML and JSON must be 0 to 3 in this
  // order.
  static const char* const kFormats[] = {"Native", "HTML", "XML", "JSON"};
  return std::string(std::get<0>(info.param).Name) +
         kFormats[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Pages, RefPagesEveryKind,
                         testing::Combine(testing::ValuesIn(kPageCases),
                                          testing::Values(Format::Native, Format::HTML, Format::XML,
                                                          Format::JSON)),
                         PageCaseName);

class RefPagesFeeds : public RefPages,
                      public testing::WithParamInterface<std::tuple<Kind, Format>> {};

TEST_P(RefPagesFeeds, ComeInJsonAndXmlOnly) {
  const auto& [kind, format] = GetParam();
  const std::string text = Demo(Call(kind, "", format));
  // Feeds answer only in JSON (one section) or XML (a page with a section); every other format is
  // refused with 903.
  if (format == Format::JSON) {
    const json parsed = json::parse(text);
    EXPECT_EQ(parsed["sections"].size(), 1u);
  } else if (format == Format::XML) {
    pugi::xml_document xml;
    EXPECT_TRUE(xml.load_string(text.c_str()));
    EXPECT_TRUE(xml.child("page").child("section"));
  } else {
    EXPECT_TRUE(text.starts_with("903 Wrong parameter")) << text.substr(0, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, RefPagesFeeds,
    testing::Combine(testing::Values(Kind::FeedLessons, Kind::FeedCalendarEvents,
                                     Kind::FeedAbsences, Kind::FeedModified, Kind::FeedChanges),
                     testing::Values(Format::HTML, Format::XML, Format::JSON)));

// --- content --------------------------------------------------------------------

TEST_F(RefPages, ClassTimetableListsEveryLessonOfTheClass) {
  TPageCall call = Call(Kind::Class, "5a", Format::JSON);
  const json page = json::parse(Demo(call));
  const std::string html = Demo(Call(Kind::Class, "5a"));
  std::set<std::string> listed;
  for (const json& section : page["sections"])
    if (section["name"] == "lessons")
      for (const json& row : section["rows"])
        listed.insert(row["day"].get<std::string>() + row["period"].get<std::string>() +
                      row["subject"].get<std::string>() + row["teacher"].get<std::string>() +
                      row["room"].get<std::string>() + row["class"].get<std::string>());
  // Index 0 stays empty, since weekday 1 is Monday.
  static const char* const kDays[] = {"", "Mo", "Di", "Mi", "Do", "Fr"};
  size_t lessons = 0;
  for (const TRefLesson& lesson : FDemoPlan->Lessons) {
    if (lesson.Class != "5a") continue;
    ++lessons;
    EXPECT_TRUE(listed.contains(kDays[lesson.Weekday] + std::to_string(lesson.Period) +
                                lesson.Subject + lesson.Teacher + lesson.Room + "5a"))
        << lesson.Weekday << "/" << lesson.Period;
    // The HTML page shows subject, teacher and room together, escaped the same way the page
    // escapes them.
    EXPECT_NE(html.find(RefHtmlEscape(lesson.Subject + " " + lesson.Teacher + " " + lesson.Room)),
              std::string::npos);
  }
  EXPECT_GT(lessons, 20u);
  // As many keys as lessons: no lesson of "5a" collapsed into another, and nothing extra was
  // listed.
  EXPECT_EQ(listed.size(), lessons);
}

TEST_F(RefPages, TodaysSubstitutionsAppearOnTheDailyPlan) {
  // A weekend shows the coming Monday.
  int day = TodayNumber();
  while (DayOfTheWeek(day) > 5) ++day;
  // Days after this week's Monday; on a Saturday the loop lands on next Monday, giving offset 7.
  const int offset = day - ThisMonday();
  for (Kind kind : {Kind::DaySubstitutionsByPeriod, Kind::DaySubstitutionsByClass,
                    Kind::DaySubstitutionsByTeacher})
    EXPECT_EQ(Notes(Call(kind, "", Format::JSON)), TagNotes(offset, offset));
  const std::string html = Small(Call(Kind::DaySubstitutionsByPeriod));
  EXPECT_NE(html.find("Tag " + std::to_string(offset) + "<"), std::string::npos);
}

struct TWeekCase {
  const char* Name;
  Kind PageKind;
  int Week;
  int FirstOffset, LastOffset;  // of the changes the page lists
};

class RefPagesWeeks : public RefPages, public testing::WithParamInterface<TWeekCase> {};

TEST_P(RefPagesWeeks, ListTheChangesOfTheWeekAsked) {
  const TWeekCase& week = GetParam();
  TPageCall call = Call(week.PageKind, week.PageKind == Kind::Class ? "7c" : "", Format::JSON);
  call.Week = static_cast<uint16_t>(week.Week);
  // 999 asks for all weeks, and the call keeps its default dates.
  if (week.Week != 999) {
    // The gateway's week rule: Monday of the week asked, one week long.
    call.StartDate = ThisMonday() + 7 * week.Week;
    call.EndDate = call.StartDate + 7;
  }
  EXPECT_EQ(Notes(call), TagNotes(week.FirstOffset, week.LastOffset));
}

INSTANTIATE_TEST_SUITE_P(
    Weeks, RefPagesWeeks,
    testing::Values(TWeekCase{"ChangesThisWeek", Kind::FeedChanges, 0, 0, 6},
                    TWeekCase{"ChangesLastWeek", Kind::FeedChanges, -1, -7, -1},
                    TWeekCase{"ChangesNextWeek", Kind::FeedChanges, 1, 7, 13},
                    TWeekCase{"ChangesAllWeeks", Kind::FeedChanges, 999, -7, 13},
                    TWeekCase{"LessonsNextWeek", Kind::FeedLessons, 1, 7, 11},
                    TWeekCase{"LessonsLastWeek", Kind::FeedLessons, -1, -7, -3},
                    TWeekCase{"TimetableNextWeek", Kind::Class, 1, 7, 11},
                    TWeekCase{"TimetableLastWeek", Kind::Class, -1, -7, -3},
                    // All weeks: the regular timetable, without dated changes.
                    TWeekCase{"TimetableAllWeeks", Kind::Class, 999, 1, 0},
                    TWeekCase{"DailyPlanNextWeek", Kind::DaySubstitutionsByPeriod, 1, 7, 11}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TStartDayCase {
  const char* Name;
  Kind PageKind;
  int StartFromMonday;  // StartDate as days after this week's Monday
  int StartDay;
  int Days;
  int FirstOffset, LastOffset;
};

class RefPagesStartDay : public RefPages, public testing::WithParamInterface<TStartDayCase> {};

TEST_P(RefPagesStartDay, MovesTheFirstDay) {
  const TStartDayCase& item = GetParam();
  TPageCall call = Call(item.PageKind, "", Format::JSON);
  // StartDate is a day after this Monday, and StartDay then shifts the first day shown from there.
  call.StartDate = ThisMonday() + item.StartFromMonday;
  call.StartDay = item.StartDay;
  call.Days = static_cast<uint16_t>(item.Days);
  EXPECT_EQ(Notes(call), TagNotes(item.FirstOffset, item.LastOffset));
}

INSTANTIATE_TEST_SUITE_P(
    StartDays, RefPagesStartDay,
    testing::Values(
        TStartDayCase{"NoStartDay", Kind::DaySubstitutionsByPeriod, 0, -999, 0, 0, 0},
        TStartDayCase{"Plus2", Kind::DaySubstitutionsByPeriod, 0, 2, 0, 2, 2},
        TStartDayCase{"Minus3FromThursday", Kind::DaySubstitutionsByClass, 3, -3, 0, 0, 0},
        TStartDayCase{"TwoDays", Kind::DaySubstitutionsByPeriod, 0, 1, 2, 1, 2},
        TStartDayCase{"SaturdayShowsMonday", Kind::DaySubstitutionsByPeriod, 5, -999, 0, 7, 7},
        TStartDayCase{"ChangesFeedThreeDays", Kind::FeedChanges, 0, 4, 3, 4, 6}),
    [](const auto& info) { return std::string(info.param.Name); });

// A start time (STARTTIME=NOW) on a daily plan shows what is still to come
// that day. In the small plan the change of each day is in period 1, which
// ends at 08:45; Tuesday is offset 1.
struct TStartTimeCase {
  const char* Name;
  int Minutes;  // after midnight; 0 for a StartDate at midnight
  int Days;
  std::set<std::string> ExpectedNotes;
  std::string SubtitleEnd;  // "" when the subtitle names no time
};

TDateTime TuesdayAt(int minutes) {
  // Minutes as a fraction of a day: 08:30 is 510 / 1440 added to Tuesday.
  return ThisMonday() + 1 + minutes / 1440.0;
}

class RefPagesStartTime : public RefPages, public testing::WithParamInterface<TStartTimeCase> {};

TEST_P(RefPagesStartTime, LeavesOutPeriodsThatHaveEnded) {
  const TStartTimeCase& item = GetParam();
  TPageCall call = Call(Kind::DaySubstitutionsByPeriod, "", Format::JSON);
  call.StartDate = TuesdayAt(item.Minutes);
  call.Days = static_cast<uint16_t>(item.Days);
  EXPECT_EQ(Notes(call), item.ExpectedNotes);
  const std::string subtitle = json::parse(Small(call))["subtitle"];
  if (item.SubtitleEnd.empty()) {
    // At midnight the subtitle names no time, so " Uhr" must not occur in it.
    EXPECT_EQ(subtitle.find(" Uhr"), std::string::npos) << subtitle;
  } else {
    EXPECT_TRUE(subtitle.ends_with(item.SubtitleEnd)) << subtitle;
  }
}

INSTANTIATE_TEST_SUITE_P(
    StartTimes, RefPagesStartTime,
    testing::Values(TStartTimeCase{"Midnight", 0, 1, {"Tag 1"}, ""},
                    TStartTimeCase{"DuringThePeriod", 8 * 60 + 30, 1, {"Tag 1"}, ", ab 08:30 Uhr"},
                    TStartTimeCase{"AtItsEnd", 8 * 60 + 45, 1, {}, ", ab 08:45 Uhr"},
                    TStartTimeCase{"Afternoon", 14 * 60 + 5, 1, {}, ", ab 14:05 Uhr"},
                    // Only the day the time falls on is cut; the next day is whole.
                    TStartTimeCase{"TwoDays", 14 * 60 + 5, 2, {"Tag 2"}, ", ab 14:05 Uhr"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- refusals -------------------------------------------------------------------

struct TRefusalCase {
  const char* Name;
  const char* Command;
  Kind PageKind;
  Format AnswerFormat;
  const char* Identifier;
  const char* Marker;
};

class RefPagesRefusals : public RefPages, public testing::WithParamInterface<TRefusalCase> {};

TEST_P(RefPagesRefusals, AnswerWithTheMarkerAndAnExplanation) {
  const TRefusalCase& item = GetParam();
  const std::string text =
      Small(Call(item.PageKind, item.Identifier, item.AnswerFormat, item.Command));
  ASSERT_TRUE(text.starts_with(item.Marker)) << text.substr(0, 100);
  // Every refusal, whatever the format asked for, carries an HTML explanation after its marker.
  EXPECT_NE(text.find("<html>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefPagesRefusals,
    testing::Values(TRefusalCase{"UnknownClass", "GetContentPage", Kind::Class, Format::HTML, "9z",
                                 "902 Not found"},
                    TRefusalCase{"UnknownTeacher", "GetContentPage", Kind::Teacher, Format::JSON,
                                 "NOB", "902 Not found"},
                    TRefusalCase{"UnknownRoom", "GetContentPage", Kind::Room, Format::XML, "R9",
                                 "902 Not found"},
                    TRefusalCase{"UnknownPupil", "GetContentPage", Kind::Student, Format::HTML,
                                 "max", "902 Not found"},
                    TRefusalCase{"UnknownSubject", "GetContentPage", Kind::Subject, Format::HTML,
                                 "Q", "902 Not found"},
                    TRefusalCase{"ClassNameIsNoTeacher", "GetContentPage", Kind::Teacher,
                                 Format::HTML, "7c", "902 Not found"},
                    TRefusalCase{"UnknownClassList", "GetContentPage", Kind::ClassSubstitutions,
                                 Format::HTML, "9z", "902 Not found"},
                    TRefusalCase{"UnknownSubstitute", "GetContentPage", Kind::SubstituteTeachers,
                                 Format::JSON, "NOB", "902 Not found"},
                    TRefusalCase{"UnknownDailyClass", "GetContentPage",
                                 Kind::DaySubstitutionsByClass, Format::HTML, "9z",
                                 "902 Not found"},
                    TRefusalCase{"UnknownCalendarClass", "GetContentPage", Kind::Calendar,
                                 Format::HTML, "9z", "902 Not found"},
                    TRefusalCase{"UnknownLessonsName", "GetContentPage", Kind::FeedLessons,
                                 Format::JSON, "9z", "902 Not found"},
                    TRefusalCase{"LoginPage", "GetContentPage", Kind::Login, Format::HTML, "",
                                 "903 Wrong parameter"},
                    TRefusalCase{"FeedAsHtml", "GetContentPage", Kind::FeedChanges, Format::HTML,
                                 "", "903 Wrong parameter"},
                    TRefusalCase{"FeedAsNative", "GetContentPage", Kind::FeedLessons,
                                 Format::Native, "", "903 Wrong parameter"},
                    TRefusalCase{"IndexOfDailyPlan", "GetIndexPage", Kind::DaySubstitutionsByPeriod,
                                 Format::HTML, "", "903 Wrong parameter"},
                    TRefusalCase{"IndexOfCalendar", "GetIndexPage", Kind::Calendar, Format::JSON,
                                 "", "903 Wrong parameter"},
                    TRefusalCase{"IndexOfFeed", "GetIndexPage", Kind::FeedModified, Format::JSON,
                                 "", "903 Wrong parameter"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TBadListCase {
  const char* Name;
  // Spoil fills the whole value list, starting from an empty one.
  void (*Spoil)(THalvernRemoteParamsQueue& values);
};

class RefPagesBadLists : public RefPages, public testing::WithParamInterface<TBadListCase> {};

TEST_P(RefPagesBadLists, AreRefusedAsServiceErrors) {
  THalvernRemoteParamsQueue values;
  GetParam().Spoil(values);
  try {
    FSmall->Answer(Guid(kSmallPlanGuid), values, false);
    FAIL() << "no refusal";
  } catch (const ERefServiceError& error) {
    // Every malformed list, however it is spoilt, is refused with service error code 2 rather than
    // a page.
    EXPECT_EQ(error.ErrorCode(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefPagesBadLists,
                         testing::Values(TBadListCase{"Empty", [](THalvernRemoteParamsQueue&) {}},
                                         TBadListCase{"UnknownCommand",
                                                      [](THalvernRemoteParamsQueue& q) {
                                                        TPageCall call;
                                                        call.Command = "GetEverything";
                                                        q.PushQueue(*PushPageCall(call));
                                                      }},
                                         TBadListCase{"Truncated",
                                                      [](THalvernRemoteParamsQueue& q) {
                                                        q.PushString("GetContentPage");
                                                        q.PushByte(1);
                                                      }},
                                         TBadListCase{"FormatOutOfRange",
                                                      [](THalvernRemoteParamsQueue& q) {
                                                        TPageCall call;
                                                        // Format 4 is one past JSON, the last of the four
                                                        // formats.
                                                        call.Format = static_cast<Format>(4);
                                                        q.PushQueue(*PushPageCall(call));
                                                      }},
                                         TBadListCase{"KindOutOfRange",
                                                      [](THalvernRemoteParamsQueue& q) {
                                                        TPageCall call;
                                                        call.ContentType = static_cast<Kind>(22);
                                                        q.PushQueue(*PushPageCall(call));
                                                      }},
                                         TBadListCase{"WrongTypeAtIdentifier",
                                                      [](THalvernRemoteParamsQueue& q) {
                                                        // The values of a content call up to the identifier,
                                                        // where a long int stands instead of the string.
                                                        q.PushString("GetContentPage");
                                                        q.PushByte(1);
                                                        q.PushByte(4);
                                                        q.PushByte(0);
                                                        q.PushWord(0);
                                                        q.PushLongInt(5);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- entity tags ------------------------------------------------------------------

std::string ETagOf(const std::string& page, Format format) {
  if (format == Format::JSON) return json::parse(page)["etag"];
  if (format == Format::XML) {
    pugi::xml_document xml;
    xml.load_string(page.c_str());
    return xml.child("page").attribute("etag").value();
  }
  std::smatch match;
  // In HTML the tag is read from the meta element, as lowercase hex; no match gives an empty
  // string, which fails the size check in the test.
  std::regex_search(page, match, std::regex("<meta name=\"etag\" content=\"([0-9a-f]+)\">"));
  return match.size() > 1 ? match[1].str() : "";
}

class RefPagesETag : public RefPages, public testing::WithParamInterface<Format> {};

TEST_P(RefPagesETag, CurrentTagIsAnsweredWithNotModified) {
  TPageCall call = Call(Kind::Class, "7c", GetParam());
  const std::string first = Small(call);
  call.ETag = ETagOf(first, GetParam());
  ASSERT_EQ(call.ETag.size(), 16u);
  // A current tag gets the bare "304 Not Modified" instead of the page.
  EXPECT_EQ(Small(call), "304 Not Modified");

  TPageCall stale = call;
  stale.ETag = "0000000000000000";
  EXPECT_EQ(Small(stale), first);

  // The tag names this page: another class with the same tag gets its page.
  TPageCall other = call;
  // Another class with the first class's tag must get its page, since the tag belongs to one page
  // only.
  other.Identifier = kHostileClass;
  EXPECT_NE(Small(other), "304 Not Modified");
  TPageCall next_week = call;
  next_week.Week = 1;
  // The same class for next week is another page too, so the tag does not match.
  next_week.StartDate = ThisMonday() + 7;
  next_week.EndDate = next_week.StartDate + 7;
  EXPECT_NE(Small(next_week), "304 Not Modified");
}

INSTANTIATE_TEST_SUITE_P(Formats, RefPagesETag,
                         testing::Values(Format::HTML, Format::XML, Format::JSON));

TEST_F(RefPages, StartTimeIsPartOfTheEntityTag) {
  TPageCall morning = Call(Kind::DaySubstitutionsByPeriod, "", Format::JSON);
  morning.StartDate = TuesdayAt(8 * 60 + 30);
  morning.ETag = ETagOf(Small(morning), Format::JSON);
  TPageCall afternoon = morning;
  afternoon.StartDate = TuesdayAt(14 * 60 + 5);
  // The afternoon page leaves out the morning's period, so the tag taken from the morning page
  // must not match it, while the morning call still gets 304.
  EXPECT_NE(Small(afternoon), "304 Not Modified");
  EXPECT_EQ(Small(morning), "304 Not Modified");
}

TEST_F(RefPages, ETagChangesWithThePlanFile) {
  TPageCall call = Call(Kind::Class, "7c", Format::JSON);
  call.ETag = ETagOf(Small(call), Format::JSON);
  json edited = SmallPlan(kSmallPlanGuid);
  // Only the version changes, yet the tag must change with it; a new library is built so that the
  // edited file is read.
  edited["version"] = "2";
  WriteFileText(FFolder.File("plans/small.json"), edited.dump());
  FSmall = std::make_unique<TRefPlanLibrary>(FFolder.Path().string());
  EXPECT_NE(Small(call), "304 Not Modified");
}

// --- protection -------------------------------------------------------------------

struct TCredentialCase {
  const char* Name;
  const char* User;
  const char* Password;
  bool Accepted;
};

class RefPagesProtected : public RefPages, public testing::WithParamInterface<TCredentialCase> {};

TEST_P(RefPagesProtected, NeedsTheRightCredentials) {
  TPageCall call = Call(Kind::Class, "7c");
  call.User1 = GetParam().User;
  call.Password1 = GetParam().Password;
  // Credentials travel in User1 and Password1 and are checked against the protected copy's stored
  // hash.
  const std::string text = Small(call, kProtectedPlanGuid);
  if (GetParam().Accepted) {
    EXPECT_TRUE(text.starts_with("<html>")) << text.substr(0, 80);
    EXPECT_NE(text.find("7c"), std::string::npos);
  } else {
    EXPECT_TRUE(text.starts_with("900 Unauthorized")) << text.substr(0, 80);
    // A refused page must not leak any change notes.
    EXPECT_EQ(text.find("Tag "), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefPagesProtected,
    testing::Values(TCredentialCase{"None", "", "", false},
                    TCredentialCase{"WrongPassword", "anna", "falsch", false},
                    TCredentialCase{"RawTextNotDecoded", "anna", "ge heim&", true},
                    TCredentialCase{"PercentEncoded", "anna", "ge+heim%26", true},
                    TCredentialCase{"UpperCaseName", "ANNA", "ge+heim%26", false},
                    TCredentialCase{"UnknownUser", "bert", "ge+heim%26", false},
                    TCredentialCase{"PasswordWithoutUser", "", "ge+heim%26", false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RefPages, UnprotectedPlanIgnoresCredentials) {
  TPageCall call = Call(Kind::Class, "7c");
  call.User1 = "wer";
  call.Password1 = "egal";
  EXPECT_TRUE(Small(call).starts_with("<html>"));
}

// --- escaping and links -----------------------------------------------------------

TEST_F(RefPages, HostileNameIsEscapedInEveryFormat) {
  const std::string html = Small(Call(Kind::Class, kHostileClass));
  ASSERT_TRUE(html.starts_with("<html>"));
  // All five special characters of the name are escaped, and the raw name appears nowhere.
  EXPECT_NE(html.find("&lt;b&gt;&quot;&amp;&#39;x"), std::string::npos);
  EXPECT_EQ(html.find(kHostileClass), std::string::npos);

  const std::string text = Small(Call(Kind::Class, kHostileClass, Format::JSON));
  EXPECT_EQ(text.find('<'), std::string::npos);  // the gateway must never see "<html>" here
  // JSON keeps the name unchanged as a string value; only the encoding protects it.
  EXPECT_EQ(json::parse(text)["identifier"], kHostileClass);

  const std::string xml_text = Small(Call(Kind::Class, kHostileClass, Format::XML));
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(xml_text.c_str()));
  EXPECT_STREQ(xml.child("page").attribute("identifier").value(), kHostileClass);
  // The XML attribute reads back as the raw name, but the text itself contains it only escaped.
  EXPECT_EQ(xml_text.find(kHostileClass), std::string::npos);
}

TEST_F(RefPages, HostileUnknownNameIsEscapedInTheRefusal) {
  for (Format format : {Format::HTML, Format::XML, Format::JSON}) {
    const std::string text = Small(Call(Kind::Class, "<script>alert(1)</script>", format));
    ASSERT_TRUE(text.starts_with("902 Not found"));
    EXPECT_EQ(text.find("<script>"), std::string::npos);
    EXPECT_NE(text.find("&lt;script&gt;"), std::string::npos);
  }
}

TEST_F(RefPages, IndexLinksAreRelativeAndEncoded) {
  const std::string html = Small(Call(Kind::Class, "", Format::HTML, "GetIndexPage"));
  const std::string file = std::string("&amp;file=") + kSmallPlanGuid;
  // Links are relative queries; inside an HTML attribute "&" is written "&amp;", and the hostile
  // name is percent-encoded.
  EXPECT_NE(html.find("href=\"?type=class&amp;name=7c" + file + "\""), std::string::npos);
  EXPECT_NE(html.find("href=\"?type=class&amp;name=%3Cb%3E%22%26%27x" + file + "\""),
            std::string::npos);
  const json page = json::parse(Small(Call(Kind::Teacher, "", Format::JSON, "GetIndexPage")));
  // Row 2 is the third teacher of the small plan, whose name is percent-encoded as UTF-8; the JSON
  // link is not escaped for HTML.
  EXPECT_EQ(page["sections"][0]["rows"][2]["link"],
            std::string("?type=teacher&name=M%C3%9CL&file=") + kSmallPlanGuid);
}

TEST_F(RefPages, BrowserEncodedNameFindsItsPage) {
  // A percent-encoded identifier is decoded before the lookup, so it finds the teacher and the
  // page names the decoded form.
  const std::string text = Small(Call(Kind::Teacher, "M%C3%9CL", Format::JSON));
  ASSERT_FALSE(text.starts_with("902"));
  EXPECT_EQ(json::parse(text)["identifier"], "MÜL");
}

TEST_F(RefPages, HomePageLinksToEverything) {
  // A default call is GetContentPage with the default kind, which gives the home page.
  const std::string html = Small(TPageCall{});
  for (const char* keyword : {"daysubsthour", "class", "teacher", "room", "calendar"})
    EXPECT_NE(html.find(std::string("href=\"?type=") + keyword + "&amp;"), std::string::npos)
        << keyword;
}

TEST_F(RefPages, HomeCommandAnswersTheHomePage) {
  TPageCall call;
  call.Command = "GetHomePage";
  const std::string html = Small(call);
  ASSERT_TRUE(html.starts_with("<html>"));
  EXPECT_NE(html.find("href=\"?type=daysubsthour&amp;"), std::string::npos);
  call.User1 = "anna";
  call.Password1 = "falsch";
  // GetHomePage checks credentials like the content pages: a wrong password is refused, and the
  // percent-encoded right one opens the page.
  EXPECT_TRUE(Small(call, kProtectedPlanGuid).starts_with("900 Unauthorized"));
  call.Password1 = "ge+heim%26";
  EXPECT_TRUE(Small(call, kProtectedPlanGuid).starts_with("<html>"));
}

TEST_F(RefPages, ItemsLimitsTheRows) {
  TPageCall call = Call(Kind::FeedChanges, "", Format::JSON);
  // All weeks give all 21 changes, so an Items of 3 is what cuts the list.
  call.Week = 999;
  call.Items = 3;
  EXPECT_EQ(json::parse(Small(call))["sections"][0]["rows"].size(), 3u);
}

TEST_F(RefPages, ManyThreadsReadTheSamePlans) {
  const TPageCall call = Call(Kind::Class, "5a", Format::JSON);
  // Only the sections are compared, each one parsed from the page and dumped again.
  const std::string expected = json::parse(Demo(call))["sections"].dump();
  std::vector<std::thread> threads;
  std::atomic<int> differing{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i)
        if (json::parse(Demo(call))["sections"].dump() != expected) ++differing;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(differing.load(), 0);
}

}  // namespace
