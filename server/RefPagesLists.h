// The pages that list rather than plan: the home page with links to
// everything, the index lists of classes, teachers, rooms, subjects and
// pupils, the supervision duties, and the calendar of events.
#pragma once

#include "server/RefPageKinds.h"
#include "server/RefPagesContext.h"

TRefPageDocument BuildRefHomePage(const TRefPageContext& context);
// Class, Teacher, Room, Subject, Student.
TRefPageDocument BuildRefIndexPage(const TRefPageContext& context, TRefPageKind kind);
// All duties, or those of the teacher the call names.
TRefPageDocument BuildRefSupervisionsPage(const TRefPageContext& context);
TRefPageDocument BuildRefCalendarPage(const TRefPageContext& context);
