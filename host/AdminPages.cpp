/*
 * Maps an admin request's method and target to a status, a content type and a body, reading the
 * host's state through the TAdminSources callbacks.
 */
#include "host/AdminPages.h"

#include "foundation/HalvernMetricText.h"

namespace http = boost::beast::http;

namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";

TAdminAnswer PlainAnswer(unsigned status, const std::string& text) {
  return {status, kPlainText, text + "\n"};
}

TAdminAnswer Health(const TAdminSources& sources) {
  return sources.Serving() ? PlainAnswer(200, "ok") : PlainAnswer(503, "stopping");
}

TAdminAnswer Readiness(const TAdminSources& sources) {
  // A stopping host takes no more calls, whatever the extension says.
  if (!sources.Serving()) return PlainAnswer(503, "stopping");
  std::string reason;
  if (sources.Ready(reason)) return PlainAnswer(200, "ready");
  // One line, whatever the extension wrote.
  for (char& character : reason) {
    if (character == '\r' || character == '\n') character = ' ';
  }
  return PlainAnswer(503, reason.empty() ? "not ready" : reason);
}

}  // namespace

TAdminAnswer AnswerAdminRequest(http::verb method, std::string_view target,
                                const TAdminSources& sources) {
  // Without a '?', find returns npos and substr keeps the whole target, so "/readyz?x" and
  // "/readyz" both match.
  const std::string_view path = target.substr(0, target.find('?'));
  const bool known = path == "/healthz" || path == "/readyz" || path == "/metrics";
  if (!known) return PlainAnswer(404, "not found");
  // The path is checked first, so a POST to an unknown path gets 404 rather than 405.
  if (method != http::verb::get && method != http::verb::head) {
    return PlainAnswer(405, "method not allowed");
  }
  if (path == "/healthz") return Health(sources);
  if (path == "/readyz") return Readiness(sources);
  return {200, std::string(kMetricTextContentType), sources.MetricsPage()};
}
