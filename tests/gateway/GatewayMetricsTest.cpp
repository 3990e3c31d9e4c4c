// The gateway's metrics as the monitoring reads them: calls through the
// server object against scripted central servers (answering, refusing,
// stalling, refusing the login, breaking off), then the page through
// prometheus_client's parser, with its count per row; the class of each
// status the gateway writes; the kinds of exchange errors; and the session
// pool's sessions read at the scrape.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HalvernExceptions.h"
#include "gateway/ConfiguredGateway.h"
#include "gateway/FRLGatewayMetrics.h"
#include "gateway/FRLInfoServer.h"
#include "gateway/FRLRemoteCall.h"
#include "gateway/HoldingCentralServer.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernSockets.h"
#include "support/CentralServerScript.h"
#include "support/Environment.h"
#include "support/Eventually.h"
#include "support/MetricSamples.h"
#include "support/MetricsPageParser.h"

namespace {

using namespace central_server;

const TGUID kSession = Session(1);

std::string RequestLabels(const std::string& status_class, const std::string& client) {
  return "{\"class\": \"" + status_class + "\", \"client\": \"" + client + "\"}";
}

std::string KindLabels(const std::string& kind) {
  return "{\"kind\": \"" + kind + "\"}";
}

std::string StateLabels(const std::string& state) {
  return "{\"state\": \"" + state + "\"}";
}

// A central server whose every connection serves logins, logoffs and calls,
// the calls answered with `answer`.
std::unique_ptr<TCentralServer> AnsweringServer(const std::string& answer) {
  return std::make_unique<TCentralServer>(
      std::vector<TScript>{},
      TScript{ServeCalls(kSession, [answer](THalvernRemoteRequest&, THalvernRemoteResponse& r) {
        PutCustomCallResult(r, answer);
      })});
}

class GatewayMetricsTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteSitePages(FFolders);
    FSavedExchangeTimeout = FRLExchangeTimeout();
  }
  void TearDown() override { FRLSetExchangeTimeout(FSavedExchangeTimeout); }

  // Points the server's configuration at `port`.
  void Reconfigure(TFRLInfoServer& server, uint16_t port) {
    WriteGatewayConfiguration(FFolders, port);
    server.ConfigurationFileChanged(FFolders.ConfigurationFile(), fmnModified);
  }

  TGatewayFolders FFolders;
  uint32_t FSavedExchangeTimeout = 0;
};

// Calls of every outcome, then the page: each call counted once in the row
// of its status class and client, each failed exchange in the row of its
// kind, and every call that talked to the central server in the histogram.
TEST_F(GatewayMetricsTest, ThePageCountsEachCallByStatusClassClientAndExchangeError) {
  const std::unique_ptr<TCentralServer> live = AnsweringServer("<html>Plan</html>");
  WriteGatewayConfiguration(FFolders, live->Port());
  TFRLInfoServer server;
  server.Start();

  EXPECT_EQ(StatusLineOfCall(server, "type=class&name=5a"), "HTTP/1.1 200 OK");
  EXPECT_EQ(StatusLineOfCall(server, "type=nonsense"), "HTTP/1.1 920 FerulanIS Wrong parameters");
  EXPECT_EQ(StatusLineOfCall(server, "type=class&name=5a&app=Stundenplan"), "HTTP/1.1 200 OK");

  const std::unique_ptr<TCentralServer> not_modified = AnsweringServer("304 Not Modified");
  Reconfigure(server, not_modified->Port());
  EXPECT_EQ(StatusLineOfCall(server, "type=class&name=5a"), "HTTP/1.1 304 Not Modified");

  Reconfigure(server, ClosedLoopbackPort());
  EXPECT_EQ(StatusLineOfCall(server, "type=class&name=5a"), "HTTP/1.1 503 Service unavailable");

  FRLSetExchangeTimeout(300);
  auto release = std::make_shared<std::promise<void>>();
  {
    TCentralServer stalling({}, {WaitFor(release->get_future().share())});
    Reconfigure(server, stalling.Port());
    EXPECT_EQ(StatusLineOfCall(server, "type=class&name=5a"), "HTTP/1.1 503 Service unavailable");
    release->set_value();
  }
  FRLSetExchangeTimeout(FSavedExchangeTimeout);

  TCentralServer refusing_login({}, {RefuseLogin(kHalvernStatusLoginRefused)});
  Reconfigure(server, refusing_login.Port());
  EXPECT_EQ(StatusLineOfCall(server, "type=class&name=5a&app=Stundenplan"),
            "HTTP/1.1 910 FerulanIS Wrong Username/password");

  // The call breaks off; the session's logoff comes over a connection of its own.
  TCentralServer breaking_off({{Login(kSession), CallCutShort(std::string(1000, 'x'))}},
                              {SessionCommand(THalvernRemoteClient::cmdLogoff, 0)});
  Reconfigure(server, breaking_off.Port());
  EXPECT_EQ(StatusLineOfCall(server, "type=class&name=5a"), "HTTP/1.1 503 Service unavailable");

  const std::vector<std::string> parsed = ParsedByPrometheusClient(server.Metrics().Text());
  struct TRow {
    const char* Class;
    const char* Client;
    double Count;
  };
  for (const TRow& row :
       {TRow{"2xx", "browser", 1}, TRow{"2xx", "app", 1}, TRow{"3xx", "browser", 1},
        TRow{"3xx", "app", 0}, TRow{"4xx", "browser", 1}, TRow{"4xx", "app", 0},
        TRow{"5xx", "browser", 3}, TRow{"5xx", "app", 1}}) {
    EXPECT_EQ(SampleValue(parsed, "ferulan_requests_total", RequestLabels(row.Class, row.Client)),
              row.Count)
        << row.Class << " " << row.Client;
  }
  for (const char* kind : {"refused", "timeout", "login_refused", "other"}) {
    EXPECT_EQ(SampleValue(parsed, "ferulan_exchange_errors_total", KindLabels(kind)), 1) << kind;
  }
  // Every call but the one with wrong parameters talked to a central server.
  EXPECT_EQ(SampleValue(parsed, "ferulan_exchange_duration_seconds_count", "{}"), 7);
  EXPECT_EQ(SampleValue(parsed, "ferulan_exchange_duration_seconds_bucket", "{\"le\": \"+Inf\"}"),
            7);
  EXPECT_GT(SampleValue(parsed, "ferulan_exchange_duration_seconds_sum", "{}"), 0.3)
      << "the stalled call alone waited 0.3 s";
  server.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

// A call the gateway cannot serve at all (no configuration loaded) is
// answered by the host with 500; it counts as such.
TEST_F(GatewayMetricsTest, ACallWithoutAConfigurationCountsAs5xx) {
  WriteFileText(FFolders.ConfigurationFile(), "<Preferences><InfoServerConfiguration>");
  TFRLInfoServer server;
  ASSERT_EQ(server.Options(), nullptr);
  EXPECT_EQ(StatusLineOfCall(server, "type=class&name=5a&app=Stundenplan"), "");
  const std::vector<std::string> parsed = ParsedByPrometheusClient(server.Metrics().Text());
  EXPECT_EQ(SampleValue(parsed, "ferulan_requests_total", RequestLabels("5xx", "browser")), 1);
  EXPECT_EQ(SampleValue(parsed, "ferulan_requests_total", RequestLabels("5xx", "app")), 0);
}

// Every family is on the page from the start, each row at 0, in a page the
// parser reads, with the help lines it shows to whoever looks.
TEST_F(GatewayMetricsTest, AFreshPageListsEveryFamilyWithItsRowsAtZero) {
  TFRLGatewayMetrics metrics(nullptr);
  const std::vector<std::string> parsed = ParsedByPrometheusClient(metrics.Text());
  std::vector<std::string> families;
  for (const std::string& line : parsed) {
    if (line.starts_with("[\"family\"")) families.push_back(line.substr(0, line.find(',', 12)));
  }
  EXPECT_EQ(families, (std::vector<std::string>{R"(["family", "ferulan_requests")",
                                                R"(["family", "ferulan_exchange_duration_seconds")",
                                                R"(["family", "ferulan_exchange_errors")",
                                                R"(["family", "ferulan_readiness_checks")",
                                                R"(["family", "ferulan_session_pool_sessions")"}));
  for (const char* status_class : {"2xx", "3xx", "4xx", "5xx"}) {
    for (const char* client : {"browser", "app"}) {
      EXPECT_EQ(SampleValue(parsed, "ferulan_requests_total", RequestLabels(status_class, client)),
                0);
    }
  }
  for (const char* state : {"in_use", "idle"}) {
    EXPECT_EQ(SampleValue(parsed, "ferulan_session_pool_sessions", StateLabels(state)), 0);
  }
  EXPECT_EQ(SampleValue(parsed, "ferulan_exchange_duration_seconds_bucket", "{\"le\": \"0.001\"}"),
            0);
  EXPECT_EQ(SampleValue(parsed, "ferulan_exchange_duration_seconds_bucket", "{\"le\": \"60\"}"), 0);
}

TEST(GatewayStatusClassTest, EachWrittenStatusFallsIntoItsClass) {
  struct TCase {
    const char* Status;
    TFRLStatusClass Class;
  };
  const TCase cases[] = {
      {"200 OK", sc2xx},
      {"304 Not Modified", sc3xx},
      {"401 Unauthorized", sc4xx},
      {"404 NotFound", sc4xx},
      {"503 Service unavailable", sc5xx},
      {"900 Unauthorized", sc4xx},
      {"901 Forbidden", sc4xx},
      {"902 Not found", sc4xx},
      {"903 Wrong parameter", sc4xx},
      {"910 FerulanIS Wrong Username/password", sc5xx},
      {"920 FerulanIS Wrong parameters", sc4xx},
      {"", sc5xx},
      {"OK", sc5xx},
      {"1000 Beyond", sc5xx},
      {"99999999999999999999 Huge", sc5xx},
  };
  for (const TCase& c : cases) EXPECT_EQ(FRLStatusClassOf(c.Status), c.Class) << c.Status;
}

TEST(GatewayExchangeErrorTest, EachErrorFallsIntoItsKind) {
  struct TCase {
    const char* Name;
    std::function<void()> Raise;
    TFRLExchangeErrorKind Kind;
  };
  const TCase cases[] = {
      {"refused", [] { throw EHalvernSocketError(kSocketErrorConnectionRefused); }, ekRefused},
      {"timed out", [] { throw EHalvernSocketError(kSocketErrorTimedOut); }, ekTimeout},
      {"reset", [] { throw EHalvernSocketError(kSocketErrorConnectionReset); }, ekOther},
      {"host not found", [] { throw EHalvernSocketError(kSocketErrorHostNotFound); }, ekOther},
      {"login refused", [] { throw EHalvernRemoteError("no", kHalvernStatusLoginRefused); },
       ekLoginRefused},
      {"client too old", [] { throw EHalvernRemoteError("old", kHalvernStatusClientTooOld); },
       ekLoginRefused},
      {"server too old", [] { throw EHalvernRemoteError("new", kHalvernStatusServerTooOld); },
       ekLoginRefused},
      {"no such service", [] { throw EHalvernRemoteError("?", kHalvernStatusNoSuchService); },
       ekOther},
      {"the call refused with code 1",
       [] { throw EHalvernRemoteStorageServiceError("Plan gesperrt", 1); }, ekOther},
      {"broken answer", [] { throw EHalvernReaderError(); }, ekOther},
      {"anything else", [] { throw std::runtime_error("odd"); }, ekOther},
  };
  for (const TCase& c : cases) {
    try {
      c.Raise();
      ADD_FAILURE() << c.Name << " raised nothing";
    } catch (const std::exception& e) {
      EXPECT_EQ(FRLExchangeErrorKindOf(e), c.Kind) << c.Name;
    }
  }
}

// The pool's sessions are read when the page is made: in use while a call
// holds one, idle once it is back; both 0 without a pool.
TEST_F(GatewayMetricsTest, PoolSessionsAreReadAtTheScrape) {
  TCommandCounts counts;
  std::promise<void> release;
  TCentralServer holding(
      {}, {ServeHolding({THalvernRemoteClient::cmdCall}, counts, release.get_future().share())});
  WriteGatewayConfiguration(FFolders, holding.Port());
  {
    TEnvironmentVariable no_pool("FERULAN_SESSION_POOL", std::nullopt);
    TFRLInfoServer server;
    const std::vector<std::string> parsed = ParsedByPrometheusClient(server.Metrics().Text());
    EXPECT_EQ(SampleValue(parsed, "ferulan_session_pool_sessions", StateLabels("in_use")), 0);
    EXPECT_EQ(SampleValue(parsed, "ferulan_session_pool_sessions", StateLabels("idle")), 0);
  }
  TEnvironmentVariable pool("FERULAN_SESSION_POOL", "2");
  TFRLInfoServer server;
  auto call = std::async(std::launch::async,
                         [&server] { return StatusLineOfCall(server, "type=class&name=5a"); });
  // Not an assertion: the call must be released whatever happens.
  EXPECT_TRUE(Eventually([&counts] { return counts[THalvernRemoteClient::cmdCall] == 1; }));
  std::vector<std::string> parsed = ParsedByPrometheusClient(server.Metrics().Text());
  EXPECT_EQ(SampleValue(parsed, "ferulan_session_pool_sessions", StateLabels("in_use")), 1);
  EXPECT_EQ(SampleValue(parsed, "ferulan_session_pool_sessions", StateLabels("idle")), 0);
  release.set_value();
  EXPECT_EQ(call.get(), "HTTP/1.1 200 OK");
  parsed = ParsedByPrometheusClient(server.Metrics().Text());
  EXPECT_EQ(SampleValue(parsed, "ferulan_session_pool_sessions", StateLabels("in_use")), 0);
  EXPECT_EQ(SampleValue(parsed, "ferulan_session_pool_sessions", StateLabels("idle")), 1);
}

}  // namespace
