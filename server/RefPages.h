// Renders the page one call asks for from a plan: chooses the page by the
// command and page kind and writes it as HTML, XML or JSON; the answer is
// "304 Not Modified" when the caller's entity tag is current. Refusals come
// back as their marker followed by a short HTML explanation.
#pragma once

#include <string>

#include "server/RefPagesRequest.h"
#include "server/RefPlan.h"

// A rendered page, before the caller's entity tag is compared with its own.
struct TRefRenderedPage {
  std::string Text;
  // The page's entity tag; empty for a refusal, which is never "not modified".
  std::string ETag;
};

// `today` is the day of rendering (days since 1899-12-30), on whose week's
// Monday the plan's relative dates hang; `generated` its time as the page
// shows it ("15.12.2025 08:05"). The caller's entity tag is not looked at.
TRefRenderedPage RenderRefPage(const TRefPlan& plan, const TRefPageRequest& request, int today,
                               const std::string& generated);

// What the call gets: "304 Not Modified" when `etag` is the page's entity
// tag, else the page.
std::string RefPageAnswer(const TRefRenderedPage& page, const std::string& etag);

// The entity tag of the page: changes with the plan file and with every
// value of the call that shapes the page, and with the day.
std::string RefPageETag(const TRefPlan& plan, const TRefPageRequest& request, int today);

// Every value of the call that a page builder reads, exactly, in one text:
// calls with the same shape get the same page from one plan at one time.
// Credentials, keys, App, Debug, Team, the file text and the entity tag
// stay out.
std::string RefPageShape(const TRefPageRequest& request);
