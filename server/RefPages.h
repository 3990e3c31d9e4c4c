// Renders the page one call asks for from a plan: chooses the page by the
// command and page kind, answers "304 Not Modified" when the caller's entity
// tag is current, and writes the page as HTML, XML or JSON. Refusals come
// back as their marker followed by a short HTML explanation.
#pragma once

#include <string>

#include "server/RefPagesRequest.h"
#include "server/RefPlan.h"

// `today` is the day of rendering (days since 1899-12-30); the plan's
// relative dates hang on the Monday of its week.
std::string RenderRefPage(const TRefPlan& plan, const TRefPageRequest& request, int today);

// The entity tag of the page: changes with the plan file and with every
// value of the call that shapes the page, and with the day.
std::string RefPageETag(const TRefPlan& plan, const TRefPageRequest& request, int today);
