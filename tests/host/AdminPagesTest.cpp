// What the admin listener answers, path by path, with sources the test sets.
#include "host/AdminPages.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/HalvernMetricText.h"

namespace http = boost::beast::http;

namespace {

// Holds what the sources report; ReadinessChecks counts calls to the Ready source so a test can
// tell whether an answer asked it.
struct TAdminState {
  bool Serving = true;
  bool Ready = true;
  std::string Reason;
  int ReadinessChecks = 0;
};

// The callbacks capture the state by reference, so they must not outlive it, and the counter rises
// in the caller's object.
TAdminSources SourcesOf(TAdminState& state) {
  TAdminSources sources;
  sources.Serving = [&state] { return state.Serving; };
  // Ready fills the reason out-parameter on every call and returns readiness; the answer uses the
  // reason only when not ready.
  sources.Ready = [&state](std::string& reason) {
    ++state.ReadinessChecks;
    reason = state.Reason;
    return state.Ready;
  };
  // A fixed page, so the table can check that the metrics body is passed through unchanged.
  sources.MetricsPage = [] { return std::string("# the page\n"); };
  return sources;
}

struct TAdminCase {
  const char* Name;
  http::verb Method;
  const char* Target;
  TAdminState State;
  unsigned Status;
  std::string Body;
};

class AdminPagesTest : public testing::TestWithParam<TAdminCase> {};

TEST_P(AdminPagesTest, AnswersAsTheTableSays) {
  const TAdminCase& table_case = GetParam();
  // A copy of the case's state, since the sources raise its counter and GetParam gives a const
  // case.
  TAdminState state = table_case.State;
  const TAdminAnswer answer =
      AnswerAdminRequest(table_case.Method, table_case.Target, SourcesOf(state));
  EXPECT_EQ(answer.Status, table_case.Status);
  EXPECT_EQ(answer.Body, table_case.Body);
}

const TAdminState kServing{};
// Not serving wins over ready: the table expects 503 "stopping" for this state on both /healthz
// and /readyz.
const TAdminState kStopping{.Serving = false, .Ready = true, .Reason = "", .ReadinessChecks = 0};
const TAdminState kNotReady{.Serving = true,
                            .Ready = false,
                            .Reason = "central server refused the connection",
                            .ReadinessChecks = 0};
// A reason over several lines is answered on one, its newline turned into a space.
const TAdminState kNotReadyOverLines{
    .Serving = true, .Ready = false, .Reason = "first\nsecond", .ReadinessChecks = 0};
// With an empty reason the body falls back to "not ready".
const TAdminState kNotReadyWithoutReason{
    .Serving = true, .Ready = false, .Reason = "", .ReadinessChecks = 0};

// The table shows that a query string is ignored when matching, that matching is exact so
// /healthzz is 404, that HEAD on /metrics gets the same status and body as GET, and that POST and
// DELETE get 405 even on known paths.
INSTANTIATE_TEST_SUITE_P(
    Paths, AdminPagesTest,
    testing::Values(
        TAdminCase{"Health", http::verb::get, "/healthz", kServing, 200, "ok\n"},
        TAdminCase{"HealthWithQuery", http::verb::get, "/healthz?x=1", kServing, 200, "ok\n"},
        TAdminCase{"HealthStopping", http::verb::get, "/healthz", kStopping, 503, "stopping\n"},
        TAdminCase{"Ready", http::verb::get, "/readyz", kServing, 200, "ready\n"},
        TAdminCase{"NotReady", http::verb::get, "/readyz", kNotReady, 503,
                   "central server refused the connection\n"},
        TAdminCase{"NotReadyOneLine", http::verb::get, "/readyz", kNotReadyOverLines, 503,
                   "first second\n"},
        TAdminCase{"NotReadyNoReason", http::verb::get, "/readyz", kNotReadyWithoutReason, 503,
                   "not ready\n"},
        TAdminCase{"ReadyStopping", http::verb::get, "/readyz", kStopping, 503, "stopping\n"},
        TAdminCase{"Metrics", http::verb::get, "/metrics", kServing, 200, "# the page\n"},
        TAdminCase{"MetricsHead", http::verb::head, "/metrics", kServing, 200, "# the page\n"},
        TAdminCase{"UnknownPath", http::verb::get, "/ferulan", kServing, 404, "not found\n"},
        TAdminCase{"PrefixIsNoPath", http::verb::get, "/healthzz", kServing, 404, "not found\n"},
        TAdminCase{"Root", http::verb::get, "/", kServing, 404, "not found\n"},
        TAdminCase{"Post", http::verb::post, "/metrics", kServing, 405, "method not allowed\n"},
        TAdminCase{"Delete", http::verb::delete_, "/healthz", kServing, 405,
                   "method not allowed\n"}),
    [](const testing::TestParamInfo<TAdminCase>& info) { return std::string(info.param.Name); });

// The expected type is the shared metrics text constant, not a literal repeated in the test.
TEST(AdminPages, MetricsCarryTheTextFormatsContentType) {
  TAdminState state;
  const TAdminAnswer answer = AnswerAdminRequest(http::verb::get, "/metrics", SourcesOf(state));
  EXPECT_EQ(answer.ContentType, kMetricTextContentType);
}

// Health, metrics and unknown paths must not call the Ready source; one /readyz request calls it
// once.
TEST(AdminPages, OnlyReadyzAsksTheExtension) {
  TAdminState state;
  const TAdminSources sources = SourcesOf(state);
  for (const char* target : {"/healthz", "/metrics", "/nothing"})
    AnswerAdminRequest(http::verb::get, target, sources);
  EXPECT_EQ(state.ReadinessChecks, 0);
  AnswerAdminRequest(http::verb::get, "/readyz", sources);
  EXPECT_EQ(state.ReadinessChecks, 1);
}

}  // namespace
