// The answer formats and page kinds of the gateway's page calls, as the
// reference server reads them from the value lists. The server is a program
// of its own and does not link the gateway, so it keeps its own names; the
// ordinals are the bytes that travel and must stay in this order.
#pragma once

#include <cstdint>

enum class TRefAnswerFormat : uint8_t { Native, HTML, XML, JSON };

enum class TRefPageKind : uint8_t {
  Default,
  NativeContent,
  Login,
  Index,
  Class,
  Teacher,
  Subject,
  Room,
  Student,
  Supervisions,
  DaySubstitutionsByPeriod,
  DaySubstitutionsByClass,
  DaySubstitutionsByTeacher,
  ClassSubstitutions,
  TeacherSubstitutions,
  SubstituteTeachers,
  Calendar,
  FeedLessons,
  FeedCalendarEvents,
  FeedAbsences,
  FeedModified,
  FeedChanges
};

// The largest ordinal of TRefPageKind; a byte above it is not a page kind.
constexpr uint8_t kRefLastPageKind = static_cast<uint8_t>(TRefPageKind::FeedChanges);
constexpr uint8_t kRefLastAnswerFormat = static_cast<uint8_t>(TRefAnswerFormat::JSON);
