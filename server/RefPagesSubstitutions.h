// The substitution pages: the daily plans (ordered by period, class or
// teacher), the lists of one class or teacher over some days, the duties of
// a substitute teacher, and the index pages that lead to those lists.
#pragma once

#include "server/RefPageKinds.h"
#include "server/RefPagesContext.h"

// DaySubstitutionsByPeriod, ...ByClass, ...ByTeacher.
TRefPageDocument BuildRefDaySubstitutionsPage(const TRefPageContext& context, TRefPageKind kind);
// ClassSubstitutions, TeacherSubstitutions, SubstituteTeachers: the list of
// the identifier, or the index of names when the call names none.
TRefPageDocument BuildRefSubstitutionListPage(const TRefPageContext& context, TRefPageKind kind);
