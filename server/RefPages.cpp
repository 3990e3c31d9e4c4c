/*
 * Turns a page request on a plan into page text. BuildDocument chooses a builder from the
 * request's command and content type, and WriteDocument writes the document as XML, JSON or HTML.
 * RenderRefPage attaches an ETag made by RefPageETag and turns a refusal into a marker line
 * followed by an HTML message page. RefPageAnswer then sends either the text or the not-modified
 * marker, by comparing ETags. RefPageShape packs the request's values into a byte string that
 * tells calls apart.
 */
#include "server/RefPages.h"

#include <cstdio>

#include "server/RefPagesContext.h"
#include "server/RefPagesFeeds.h"
#include "server/RefPagesHtml.h"
#include "server/RefPagesJson.h"
#include "server/RefPagesLists.h"
#include "server/RefPagesSubstitutions.h"
#include "server/RefPagesTimetable.h"
#include "server/RefPagesXml.h"

namespace {

// Sent in place of the body when the client's ETag matches the page's.
const char* const kNotModified = "304 Not Modified";

bool IsNamedKind(TRefPageKind kind) {
  return kind == TRefPageKind::Class || kind == TRefPageKind::Teacher ||
         kind == TRefPageKind::Room || kind == TRefPageKind::Subject ||
         kind == TRefPageKind::Student;
}

// A range test on the enum's values; it holds only while the feed kinds, FeedLessons to
// FeedChanges, are numbered next to each other with no other kind between them.
bool IsFeed(TRefPageKind kind) {
  return kind >= TRefPageKind::FeedLessons && kind <= TRefPageKind::FeedChanges;
}

bool IsSubstitutionList(TRefPageKind kind) {
  return kind == TRefPageKind::ClassSubstitutions || kind == TRefPageKind::TeacherSubstitutions ||
         kind == TRefPageKind::SubstituteTeachers;
}

[[noreturn]] void RefuseKind(TRefPageKind kind) {
  throw ERefPageRefusal(kRefWrongParameter, "Die Seitenart " +
                                                std::to_string(static_cast<int>(kind)) +
                                                " gibt es für diese Anfrage nicht.");
}

// "GetIndexPage": the lists that lead to content pages.
TRefPageDocument BuildIndex(const TRefPageContext& context, TRefPageKind kind) {
  // The index command with Default or Index gives the home page.
  if (kind == TRefPageKind::Default || kind == TRefPageKind::Index)
    return BuildRefHomePage(context);
  if (IsNamedKind(kind)) return BuildRefIndexPage(context, kind);
  if (kind == TRefPageKind::Supervisions) return BuildRefSupervisionsPage(context);
  if (IsSubstitutionList(kind)) return BuildRefSubstitutionListPage(context, kind);
  // RefuseKind throws, so no return is needed here.
  RefuseKind(kind);
}

TRefPageDocument BuildContent(const TRefPageContext& context, TRefPageKind kind) {
  // For named kinds, an identifier selects one timetable; without one, the list to choose from is
  // built.
  const bool named = !context.Request().Identifier.empty();
  switch (kind) {
    case TRefPageKind::Default:
    case TRefPageKind::NativeContent:
    case TRefPageKind::Index:
      return BuildRefHomePage(context);
    case TRefPageKind::Supervisions:
      return BuildRefSupervisionsPage(context);
    case TRefPageKind::DaySubstitutionsByPeriod:
    case TRefPageKind::DaySubstitutionsByClass:
    case TRefPageKind::DaySubstitutionsByTeacher:
      return BuildRefDaySubstitutionsPage(context, kind);
    case TRefPageKind::Calendar:
      return BuildRefCalendarPage(context);
    default:
      break;
  }
  if (IsNamedKind(kind))
    return named ? BuildRefTimetablePage(context, kind) : BuildRefIndexPage(context, kind);
  if (IsSubstitutionList(kind)) return BuildRefSubstitutionListPage(context, kind);
  if (IsFeed(kind)) {
    const TRefAnswerFormat format = context.Request().Format;
    // Feeds exist only as JSON or XML; HTML and Native are refused with the wrong-parameter
    // marker.
    if (format != TRefAnswerFormat::JSON && format != TRefAnswerFormat::XML)
      throw ERefPageRefusal(kRefWrongParameter,
                            "Die Daten für Apps gibt es nur als JSON oder XML.");
    return BuildRefFeedPage(context, kind);
  }
  RefuseKind(kind);
}

TRefPageDocument BuildDocument(const TRefPageContext& context) {
  const TRefPageRequest& request = context.Request();
  // The home command ignores ContentType, and every command other than home and index is treated
  // as a content request.
  switch (request.Command) {
    case TRefPageCommand::Home:
      return BuildRefHomePage(context);
    case TRefPageCommand::Index:
      return BuildIndex(context, request.ContentType);
    default:
      return BuildContent(context, request.ContentType);
  }
}

std::string WriteDocument(const TRefPageDocument& document, TRefAnswerFormat format) {
  // Native and HTML both fall to the HTML writer.
  switch (format) {
    case TRefAnswerFormat::XML:
      return WriteRefXml(document);
    case TRefAnswerFormat::JSON:
      return WriteRefJson(document);
    default:
      return WriteRefHtml(document);
  }
}

// The gateway removes the marker from the body, so the title says it in words.
std::string RefusalTitle(const ERefPageRefusal& refusal) {
  return refusal.Marker() == kRefNotFound ? "Nicht gefunden" : "Diese Seite gibt es nicht";
}

}  // namespace

// The ETag depends on the plan's hash and version, the values that shape the page, and `today`, so
// it changes with the plan and with the day.
std::string RefPageETag(const TRefPlan& plan, const TRefPageRequest& request, int today) {
  // Credentials, keys, App and Debug do not change the page, so they stay out.
  std::string shape;
  for (const auto& part :
       {std::to_string(plan.ContentHash), plan.Version,
        std::to_string(static_cast<int>(request.Command)),
        std::to_string(static_cast<int>(request.Format)),
        std::to_string(static_cast<int>(request.ContentType)),
        std::to_string(static_cast<int>(request.DetailType)), std::to_string(request.Items),
        request.Identifier, std::to_string(RefDayOf(request.StartDate)),
        RefTimeOfDayText(request.StartDate), std::to_string(RefDayOf(request.EndDate)),
        std::to_string(request.StartDay), std::to_string(request.Days),
        std::to_string(request.Week), request.Category, std::to_string(today)}) {
    shape += part;
    shape += '\x1f';  // a separator no value contains, so fields cannot run together
  }
  // 16 hex digits plus the terminator; a hash of 0xabc is written as 0000000000000abc.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(RefHash(shape)));
  return text;
}

// Fixed-size fields go in as their raw bytes, so the shape depends on their in-memory layout.
// Texts are preceded by their size_t length, so identifier "5a" with category "" and identifier
// "5" with category "a" give different shapes.
std::string RefPageShape(const TRefPageRequest& request) {
  // Values of fixed size as their bytes, texts after their length, so that
  // no two calls' values run together into the same shape.
  std::string shape;
  const auto add_bytes = [&shape](const auto& value) {
    shape.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  const auto add = [&shape, &add_bytes](const std::string& text) {
    add_bytes(text.size());
    shape += text;
  };
  add_bytes(request.Command);
  add_bytes(request.Format);
  add_bytes(request.ContentType);
  add_bytes(request.DetailType);
  add_bytes(request.Items);
  add_bytes(request.StartDate);
  add_bytes(request.EndDate);
  add_bytes(request.StartDay);
  add_bytes(request.Days);
  add_bytes(request.Week);
  add(request.Identifier);
  add(request.Category);
  return shape;
}

TRefRenderedPage RenderRefPage(const TRefPlan& plan, const TRefPageRequest& request, int today,
                               const std::string& generated) {
  const TRefPageContext context(plan, request, today, generated);
  try {
    TRefPageDocument document = BuildDocument(context);
    // Set on the document before writing, and the same value goes into the rendered page.
    document.ETag = RefPageETag(plan, request, today);
    return TRefRenderedPage{WriteDocument(document, request.Format), document.ETag};
  } catch (const ERefPageRefusal& refusal) {
    // A refusal page has an empty ETag, so RefPageAnswer always sends its full text and never 304.
    return TRefRenderedPage{
        refusal.Marker() + "\n" + RefHtmlMessagePage(RefusalTitle(refusal), refusal.what()), ""};
  }
}

std::string RefPageAnswer(const TRefRenderedPage& page, const std::string& etag) {
  // An empty page ETag never counts as a match, even when the client's etag is empty too.
  if (!page.ETag.empty() && etag == page.ETag) return kNotModified;
  return page.Text;
}
