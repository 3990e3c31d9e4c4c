// The host's admin listener with the real gateway and the reference server:
// the metrics page of both as the real parser reads it, readiness that
// follows the central server, and a stop that lets a slow call finish.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DemoSchool.h"
#include "support/Eventually.h"
#include "support/FaultRelay.h"
#include "support/MetricSamples.h"
#include "support/MetricsPageParser.h"
#include "support/TextHelpers.h"

namespace {

using namespace std::chrono_literals;

const std::string kClassPage = "type=class&name=5a";

THttpAnswer Admin(const THostProcess& host, const std::string& target) {
  THttpClient client(host.AdminAddress(), host.AdminPort());
  client.Send(HttpRequest("GET", target));
  return client.ReadAnswer();
}

std::vector<std::string> ParsedMetrics(const THostProcess& host) {
  const THttpAnswer answer = Admin(host, "/metrics");
  EXPECT_EQ(answer.Status, 200);
  return ParsedByPrometheusClient(answer.Body);
}

// The sum of every series of the counter `name`.
double SumOfSeries(const std::vector<std::string>& parsed, const std::string& name) {
  const std::string prefix = "[\"sample\", \"" + name + "\", ";
  double sum = 0;
  for (const std::string& line : parsed) {
    if (!line.starts_with(prefix)) continue;
    const size_t value = line.rfind(", ");
    sum += std::stod(line.substr(value + 2, line.size() - value - 3));
  }
  return sum;
}

TEST(AdminListenerE2E, MetricsHoldTheHostsAndTheGatewaysFamilies) {
  TDemoSchool school({.InfoServerArguments = {"--admin-listen", "127.0.0.1:0"}});
  for (int page = 0; page < 3; ++page) ASSERT_EQ(Get(school.Host(), kClassPage).Status, 200);

  // An answer is counted once it has gone out, which the client may see
  // first; so is a call by the gateway.
  std::vector<std::string> parsed;
  EXPECT_TRUE(Eventually(
      [&] {
        parsed = ParsedMetrics(school.Host());
        return SampleValue(parsed, "ferulan_request_duration_seconds_count") == 3 &&
               SumOfSeries(parsed, "ferulan_requests_total") == 3;
      },
      20s));
  // The parser names a counter's family without its "_total".
  for (const char* family :
       {"ferulan_request_duration_seconds", "ferulan_call_queue_length", "ferulan_queue_full",
        "ferulan_open_connections", "ferulan_host_refusals", "process_resident_memory_bytes",
        "process_open_fds", "ferulan_build_info", "ferulan_requests",
        "ferulan_exchange_duration_seconds", "ferulan_exchange_errors",
        "ferulan_session_pool_sessions"}) {
    EXPECT_TRUE(HasFamily(parsed, family)) << family;
  }
  EXPECT_EQ(SampleValue(parsed, "ferulan_requests_total",
                        "{\"class\": \"2xx\", \"client\": \"browser\"}"),
            3);
  EXPECT_GE(SampleValue(parsed, "ferulan_exchange_duration_seconds_count").value_or(0), 3);

  // The admin listener's own answers are no served requests.
  ASSERT_EQ(Admin(school.Host(), "/nothing").Status, 404);
  ASSERT_EQ(Admin(school.Host(), "/healthz").Status, 200);
  const std::vector<std::string> again = ParsedMetrics(school.Host());
  EXPECT_EQ(SampleValue(again, "ferulan_request_duration_seconds_count"), 3);
  EXPECT_EQ(SumOfSeries(again, "ferulan_requests_total"), 3);
}

TEST(AdminListenerE2E, ReadinessTurnsTo503WhenTheCentralServerStops) {
  TDemoSchool school({.InfoServerArguments = {"--admin-listen", "127.0.0.1:0"}});
  const THttpAnswer ready = Admin(school.Host(), "/readyz");
  EXPECT_EQ(ready.Status, 200);
  EXPECT_EQ(ready.Body, "ready\n");
  ASSERT_EQ(school.RefServer().Stop(), 0);
  // The gateway keeps a result for up to 5 s and waits up to 2 s for an answer.
  THttpAnswer not_ready;
  EXPECT_TRUE(Eventually(
      [&] {
        not_ready = Admin(school.Host(), "/readyz");
        return not_ready.Status == 503;
      },
      20s));
  EXPECT_EQ(not_ready.Body, "central server refused the connection\n");
  // Health is about the host, not the central server.
  EXPECT_EQ(Admin(school.Host(), "/healthz").Status, 200);
}

// A central server that takes about a second for its answer: the page
// asked for before SIGTERM still arrives whole, and the host ends with 0.
TEST(AdminListenerE2E, APageInFlightWhenTheStopComesArrivesWhole) {
  TGatewayFolders folders;
  THostProcess server(RefServerOptions(DemoData(folders)));
  TFaultRelay relay(server.Port());
  PrepareDemoSchool(folders, relay.Port());
  THostProcess host(InfoServerOptions());
  const THttpAnswer before = Get(host, kClassPage);
  ASSERT_EQ(before.Status, 200);

  relay.SetFault({.Kind = TRelayFaultKind::Delay,
                  .Direction = TRelayDirection::ToClient,
                  .AtByte = 0,
                  .Delay = 1000ms,
                  .Length = 1,
                  .Connection = -1});
  relay.CutOpenConnections();
  THttpClient client(host.Address(), host.Port());
  client.Send(HttpRequest("GET", "/ferulan?" + kClassPage));
  // The call has reached the central server, whose answer is held back.
  std::this_thread::sleep_for(300ms);
  host.Signal(SIGTERM);
  const THttpAnswer during = client.ReadAnswer();
  EXPECT_EQ(during.Status, 200);
  EXPECT_EQ(during.Body, before.Body);
  EXPECT_EQ(host.Wait(), 0);
}

}  // namespace
