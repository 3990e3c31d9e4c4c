// The plan of one school as the reference server keeps it in memory: master
// data (classes, teachers, rooms, subjects, pupils), the time frame, the
// weekly lessons and supervisions, and the dated changes (substitutions,
// absences, calendar events).
//
// Dates in a plan file are relative to the current week: lessons and
// supervisions name a weekday (1 = Monday) and a period, dated entries a day
// offset from this week's Monday. So a plan never runs out of data for today.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernGuid.h"

// A plan file that cannot be read or has not the expected shape.
class ERefPlanError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

struct TRefNamedItem {
  std::string Short;  // the identifier in calls and links
  std::string Name;   // the long name shown next to it
};

struct TRefClass : TRefNamedItem {
  std::string ClassTeacher;  // short name of the teacher
};

struct TRefPupil : TRefNamedItem {
  std::string Class;
};

struct TRefPeriod {
  int Number = 0;
  std::string Start;  // "08:00"
  std::string End;
};

struct TRefLesson {
  int Weekday = 0;  // 1 = Monday ... 5 = Friday
  int Period = 0;
  std::string Class, Subject, Teacher, Room;
};

struct TRefSupervision {
  int Weekday = 0;
  std::string Time;  // "07:45-08:00"
  std::string Place, Teacher;
};

struct TRefSubstitution {
  int DayOffset = 0;
  int Period = 0;
  std::string Class, Subject, Teacher;
  std::string Substitute;  // empty when the lesson is cancelled
  std::string Room;
  std::string Kind;  // "Vertretung", "Entfall", "Raumänderung"
  std::string Note;
};

struct TRefAbsence {
  std::string Kind;  // "teacher", "class" or "room"
  std::string Who;
  int FromOffset = 0;
  int ToOffset = 0;  // inclusive
  std::string Reason;
};

struct TRefEvent {
  int DayOffset = 0;
  int Days = 1;
  std::string Title;
  std::string Classes;  // empty for the whole school
  std::string Note;
};

struct TRefPlanUser {
  std::string Name;
  std::string PasswordHash;  // crypt(3) SHA-512 form ("$6$..."), never the password itself
};

struct TRefPlan {
  TGUID FileID;
  std::string SchoolName;
  std::string Version;       // the plan's own version text
  uint64_t ContentHash = 0;  // of the file's bytes: changes with every edit
  std::vector<TRefPeriod> Periods;
  std::vector<TRefClass> Classes;
  std::vector<TRefNamedItem> Teachers;
  std::vector<TRefNamedItem> Rooms;
  std::vector<TRefNamedItem> Subjects;
  std::vector<TRefPupil> Pupils;
  std::vector<TRefLesson> Lessons;
  std::vector<TRefSupervision> Supervisions;
  std::vector<TRefSubstitution> Substitutions;
  std::vector<TRefAbsence> Absences;
  std::vector<TRefEvent> Events;
  std::vector<TRefPlanUser> Users;  // empty: the plan is open to everyone

  bool IsProtected() const { return !Users.empty(); }
};

// Reads a plan from its JSON text; ERefPlanError names what is wrong.
TRefPlan ParseRefPlan(const std::string& json_text);
// Reads a plan file; ERefPlanError for a missing or malformed file.
TRefPlan LoadRefPlanFile(const std::string& file_name);

// FNV-1a over the bytes: a stable hash for versions and entity tags.
uint64_t RefHash(const std::string& bytes, uint64_t seed = 14695981039346656037ull);
