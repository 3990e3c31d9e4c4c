// The data feeds for apps (lessons, calendar events, absences, changes and
// the plan's modification stamp): plain records with ISO dates, honouring
// StartDate, EndDate, Week, Days and StartDay. They exist in XML and JSON.
#pragma once

#include "server/RefPageKinds.h"
#include "server/RefPagesContext.h"

// FeedLessons, FeedCalendarEvents, FeedAbsences, FeedModified, FeedChanges.
TRefPageDocument BuildRefFeedPage(const TRefPageContext& context, TRefPageKind kind);
