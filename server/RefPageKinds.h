// The answer formats and page kinds of the gateway's page calls under the
// reference server's own names. The bytes they stand for are those of the
// page call (remote/FRLPageCallTypes.h): each name is set to its value
// there, so converting between the two is a cast.
#pragma once

#include <cstdint>

#include "remote/FRLPageCallTypes.h"

enum class TRefAnswerFormat : uint8_t {
  Native = ctNative,
  HTML = ctHTML,
  XML = ctXML,
  JSON = ctJSON
};

enum class TRefPageKind : uint8_t {
  Default = ctDefault,
  NativeContent = ctNativeContent,
  Login = ctLogin,
  Index = ctIndex,
  Class = ctClass,
  Teacher = ctTeacher,
  Subject = ctSubject,
  Room = ctRoom,
  Student = ctStudent,
  Supervisions = ctSupervisions,
  DaySubstitutionsByPeriod = ctTagesvertretungenNachStunden,
  DaySubstitutionsByClass = ctTagesvertretungenNachKlassen,
  DaySubstitutionsByTeacher = ctTagesvertretungenNachLehrern,
  ClassSubstitutions = ctKlassenvertretungen,
  TeacherSubstitutions = ctLehrervertretungen,
  SubstituteTeachers = ctVertretungslehrer,
  Calendar = ctKalender,
  FeedLessons = cxmlLessons,
  FeedCalendarEvents = cxmlCalEvents,
  FeedAbsences = cxmlAbsences,
  FeedModified = cxmlModified,
  FeedChanges = cxmlChanges
};
