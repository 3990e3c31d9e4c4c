// What the admin listener answers, path by path; the listener (AdminListener.h)
// only carries it. Nothing of the extension's pages is served here.
//
//   GET /healthz   200 "ok" while the host serves with its extension started,
//                  503 "stopping" once a stop has begun
//   GET /readyz    200 "ready" when the extension says it can serve calls,
//                  503 with its one-line reason otherwise (or "stopping")
//   GET /metrics   the host's metric families, then the extension's
//   another path   404; another method than GET or HEAD 405
// A query string is ignored. HEAD answers as GET without the body.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include <boost/beast/http/verb.hpp>

// Where the pages come from. Each may be called on the admin listener's
// thread at any time while it runs.
struct TAdminSources {
  // False once the host has begun to stop.
  std::function<bool()> Serving;
  // True when ready; otherwise false with `reason` set. May take a while.
  std::function<bool(std::string& reason)> Ready;
  // The whole /metrics page.
  std::function<std::string()> MetricsPage;
};

struct TAdminAnswer {
  unsigned Status = 200;
  std::string ContentType;
  std::string Body;
};

// The methods the admin listener serves, as its 405's Allow field lists them.
inline constexpr const char* kAdminMethods = "GET, HEAD";

TAdminAnswer AnswerAdminRequest(boost::beast::http::verb method, std::string_view target,
                                const TAdminSources& sources);
