// Test helpers for the page side of the reference server: a page call with
// the gateway's defaults, pushed into a value list in the gateway's order,
// and a small plan with every kind of entry, written as a plan file.
#pragma once

#include <crypt.h>

#include <cmath>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/HalvernDateTime.h"
#include "remote/HalvernClasses.h"
#include "server/RefPageKinds.h"

// Defaults for one page call; PushPageCall writes the fields in the gateway's order.
struct TPageCall {
  std::string Command = "GetContentPage";
  TRefAnswerFormat Format = TRefAnswerFormat::HTML;
  TRefPageKind ContentType = TRefPageKind::Default;
  TRefPageKind DetailType = TRefPageKind::Default;
  uint16_t Items = 0;
  std::string Identifier;
  // Today at midnight; Date() carries the day number in its whole part.
  TDateTime StartDate = std::trunc(Date());
  TDateTime EndDate = 0;
  // -999 is what the tests pass when no start day is given (see the "NoStartDay" case).
  int32_t StartDay = -999;
  uint16_t Days = 0;
  uint16_t Week = 0;
  std::string FileText;
  std::string Category, App, ETag;
  std::string User1, Password1, Key1, User2, Password2, Key2, Team, Debug;
};

// The values exactly as the gateway pushes them for the call's command.
inline std::unique_ptr<THalvernRemoteParamsQueue> PushPageCall(const TPageCall& call) {
  auto queue = std::make_unique<THalvernRemoteParamsQueue>();
  THalvernRemoteParamsQueue& q = *queue;
  q.PushString(call.Command);
  // The home command carries only six strings after its name: no format, kind or dates.
  if (call.Command == "GetHomePage") {
    for (const std::string* text :
         {&call.App, &call.ETag, &call.User1, &call.Password1, &call.Key1, &call.Debug})
      q.PushString(*text);
    return queue;
  }
  q.PushByte(static_cast<uint8_t>(call.Format));
  q.PushByte(static_cast<uint8_t>(call.ContentType));
  // Only GetContentPage carries detail type, item count, identifier and category; the index
  // command leaves them out, which changes the positions of every later value.
  const bool content = call.Command == "GetContentPage";
  if (content) {
    q.PushByte(static_cast<uint8_t>(call.DetailType));
    q.PushWord(call.Items);
    q.PushString(call.Identifier);
  }
  q.PushDateTime(call.StartDate);
  q.PushDateTime(call.EndDate);
  q.PushLongInt(call.StartDay);
  q.PushWord(call.Days);
  q.PushWord(call.Week);
  q.PushString(call.FileText);
  if (content) q.PushString(call.Category);
  for (const std::string* text :
       {&call.App, &call.ETag, &call.User1, &call.Password1, &call.Key1, &call.User2,
        &call.Password2, &call.Key2, &call.Team, &call.Debug})
    q.PushString(*text);
  return queue;
}

inline int TodayNumber() {
  // The whole part of Date() is today's day number, used to count days from this Monday.
  return static_cast<int>(std::floor(Date()));
}
inline int ThisMonday() {
  // Day 1 is Monday: on a Wednesday (3) two days are subtracted, on a Sunday (7) six, so the
  // result is always the Monday of the current week.
  return TodayNumber() - (DayOfTheWeek(TodayNumber()) - 1);
}

inline std::string CryptHash(const std::string& password) {
  // crypt_r with a zeroed work area is the reentrant form; the fixed "$6$" salt makes the hash the
  // same on every run.
  crypt_data work{};
  return crypt_r(password.c_str(), "$6$testsalt$", &work);
}

constexpr const char* kSmallPlanGuid = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kProtectedPlanGuid = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
// A class name that tries to break out of every format.
constexpr const char* kHostileClass = "<b>\"&'x";

// Two classes (one with a hostile name), a lesson in each period of the
// week for "7c", one substitution on every day from offset -7 to 13 whose
// note names its offset ("Tag 3"), absences and events.
inline nlohmann::json SmallPlan(const std::string& guid) {
  using nlohmann::json;
  json plan = {
      {"file", guid},
      {"school", "Testschule"},
      {"version", "1"},
      {"periods",
       {{{"number", 1}, {"start", "08:00"}, {"end", "08:45"}},
        {{"number", 2}, {"start", "08:50"}, {"end", "09:35"}}}},
      {"classes",
       {{{"short", "7c"}, {"name", "Klasse 7c"}, {"teacher", "ABC"}},
        {{"short", kHostileClass}, {"name", "Böse"}}}},
      {"teachers",
       {{{"short", "ABC"}, {"name", "Anna Abc"}},
        {{"short", "XYZ"}, {"name", "Xaver Xyz"}},
        {{"short", "MÜL"}, {"name", "Werner Müller"}}}},
      {"rooms", {{{"short", "R1"}, {"name", "Raum 1"}}}},
      {"subjects",
       {{{"short", "D"}, {"name", "Deutsch"}}, {{"short", "M"}, {"name", "Mathematik"}}}},
      {"pupils", {{{"short", "lea"}, {"name", "Lea Test"}, {"class", "7c"}}}},
      {"supervisions",
       {{{"day", 1}, {"time", "07:45-08:00"}, {"place", "Hof"}, {"teacher", "XYZ"}}}},
      {"absences",
       {{{"kind", "teacher"}, {"who", "ABC"}, {"from", 0}, {"to", 4}, {"reason", "Fortbildung"}}}},
      {"events", {{{"day", 2}, {"title", "Wandertag"}}, {{"day", 30}, {"title", "Fern"}}}}};
  json lessons = json::array();
  // Periods 1 and 2 on days 1 to 5 for "7c", so a class timetable has ten regular lessons.
  for (int day = 1; day <= 5; ++day) {
    lessons.push_back({{"day", day},
                       {"period", 1},
                       {"class", "7c"},
                       {"subject", "D"},
                       {"teacher", "ABC"},
                       {"room", "R1"}});
    lessons.push_back({{"day", day},
                       {"period", 2},
                       {"class", "7c"},
                       {"subject", "M"},
                       {"teacher", "MÜL"},
                       {"room", "R1"}});
  }
  // One lesson for the hostile class, so its pages have content to escape.
  lessons.push_back({{"day", 3},
                     {"period", 2},
                     {"class", kHostileClass},
                     {"subject", "D"},
                     {"teacher", "XYZ"},
                     {"room", "R1"}});
  plan["lessons"] = lessons;
  json changes = json::array();
  // Twenty-one changes, offsets -7 to 13 in days; the tests count offset 0 as this week's Monday
  // and spot each change by the "Tag n" of its note.
  for (int offset = -7; offset <= 13; ++offset)
    changes.push_back({{"day", offset},
                       {"period", 1},
                       {"class", "7c"},
                       {"subject", "D"},
                       {"teacher", "ABC"},
                       {"substitute", "XYZ"},
                       {"room", "R1"},
                       {"kind", "Vertretung"},
                       {"note", "Tag " + std::to_string(offset)}});
  plan["substitutions"] = changes;
  return plan;
}
