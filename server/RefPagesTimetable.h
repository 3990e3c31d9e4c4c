// The week timetable of a class, teacher, room, subject or pupil: a grid of
// periods by weekdays with the week's changes laid over it, and the same
// lessons as dated records for apps.
#pragma once

#include "server/RefPageKinds.h"
#include "server/RefPagesContext.h"

TRefPageDocument BuildRefTimetablePage(const TRefPageContext& context, TRefPageKind kind);
