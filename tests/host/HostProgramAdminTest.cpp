// The admin listener of a running host with the test extension (which has
// no admin entry points): its paths, its metrics as the real parser reads
// them, and that it is no door to the extension nor the other way round.
#include <csignal>
#include <string>

#include "host/HostProgramFixture.h"
#include "support/MetricSamples.h"
#include "support/MetricsPageParser.h"
#include "version/FerulanVersion.h"

namespace {

// Adds the admin listener to the shared fixture. Each helper talks to the host in FHost, so
// StartAdminHost must run first.
class HostProgramAdmin : public HostProgram {
 protected:
  // Port 0 lets the system pick a free admin port. With --admin-listen present, THostProcess also
  // waits for the "admin listening on" line, so AdminAddress and AdminPort are set once StartHost
  // returns.
  void StartAdminHost(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.end(), {"--admin-listen", "127.0.0.1:0"});
    StartHost(arguments);
  }
  // Opens a new connection for every request, so a refused or closed connection never affects the
  // next call. HEAD passes to_head, which stops the reader from waiting for a body that
  // Content-Length announces but never comes.
  THttpAnswer Admin(const std::string& method, const std::string& target) {
    THttpClient client(FHost->AdminAddress(), FHost->AdminPort());
    client.Send(HttpRequest(method, target));
    return client.ReadAnswer(method == "HEAD");
  }
  // Checks the status and the text-format content type first, then hands the body to the
  // Prometheus client parser; SampleValue searches the lines it returns.
  std::vector<std::string> ParsedMetrics() {
    const THttpAnswer answer = Admin("GET", "/metrics");
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    return ParsedByPrometheusClient(answer.Body);
  }
};

TEST_F(HostProgramAdmin, SaysWhereItListensOnALineOfItsOwn) {
  StartAdminHost();
  EXPECT_EQ(FHost->AdminAddress(), "127.0.0.1");
  EXPECT_NE(FHost->AdminPort(), 0);
  // Both ports come from port 0, so they must be two separate listeners that happen to differ.
  EXPECT_NE(FHost->AdminPort(), FHost->Port());
}

TEST_F(HostProgramAdmin, HealthAndReadinessOfAnExtensionWithoutAdminEntryPoints) {
  StartAdminHost();
  const THttpAnswer health = Admin("GET", "/healthz");
  EXPECT_EQ(health.Status, 200);
  EXPECT_EQ(health.Body, "ok\n");
  // Loaded and started is all such an extension can say.
  const THttpAnswer ready = Admin("GET", "/readyz");
  EXPECT_EQ(ready.Status, 200);
  EXPECT_EQ(ready.Body, "ready\n");
  const THttpAnswer head = Admin("HEAD", "/healthz");
  EXPECT_EQ(head.Status, 200);
  // Content-Length 3 is the length of the GET body "ok\n", yet the HEAD answer's body arrives
  // empty.
  EXPECT_EQ(head.Header("Content-Length"), "3");
  EXPECT_EQ(head.Body, "");
  EXPECT_EQ(Admin("GET", "/ferulan?echo").Status, 404);
  EXPECT_EQ(Admin("POST", "/metrics").Status, 405);
  // Only GET and HEAD are allowed on the admin side, so a POST to a known path gets 405 with this
  // Allow value instead of 404.
  EXPECT_EQ(Admin("POST", "/metrics").Header("Allow"), "GET, HEAD");
  // Nothing of it reached the extension.
  EXPECT_FALSE(Recorded("call GET echo"));
  EXPECT_EQ(FHost->Stop(), 0);
}

TEST_F(HostProgramAdmin, ThePublicListenerPassesTheAdminPathsToTheExtension) {
  StartAdminHost();
  const THttpAnswer answer = Call(HttpRequest("GET", "/healthz?echo"));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_TRUE(Recorded("call GET echo"));
  // The public side passes the same path to the extension, so the answer is the echo and not the
  // admin's "ok\n".
  EXPECT_NE(answer.Body, "ok\n");
}

TEST_F(HostProgramAdmin, MetricsCountWhatThePublicSideServedAndRefused) {
  StartAdminHost();
  // Four public answers in all: two 200s, one 405 and one 500. The metrics below expect exactly
  // these: a count of 4 and one refusal each for 405 and 500.
  ASSERT_EQ(Call(HttpRequest("GET", "/?echo")).Status, 200);
  ASSERT_EQ(Call(HttpRequest("GET", "/?echo")).Status, 200);
  ASSERT_EQ(Call(HttpRequest("TRACE", "/?echo")).Status, 405);
  ASSERT_EQ(Call(HttpRequest("GET", "/?error")).Status, 500);
  // Admin requests are no served requests.
  ASSERT_EQ(Admin("GET", "/nothing").Status, 404);
  ASSERT_EQ(Admin("GET", "/healthz").Status, 200);
  // Kept open until the test ends so that ferulan_open_connections has one live connection to
  // report.
  auto open = Connect();

  // An answer is counted once it has gone out, which the client may see
  // first, and a connection once accepted: the page is read until both show.
  std::vector<std::string> parsed;
  EXPECT_TRUE(Eventually(
      [&] {
        parsed = ParsedMetrics();
        return SampleValue(parsed, "ferulan_request_duration_seconds_count") == 4 &&
               SampleValue(parsed, "ferulan_open_connections") == 1;
      },
      kGuardTime));
  // The +Inf bucket holds every observation, so it must equal the count of 4.
  EXPECT_EQ(SampleValue(parsed, "ferulan_request_duration_seconds_bucket", "{\"le\": \"+Inf\"}"),
            4);
  EXPECT_EQ(SampleValue(parsed, "ferulan_host_refusals_total", "{\"status\": \"405\"}"), 1);
  EXPECT_EQ(SampleValue(parsed, "ferulan_host_refusals_total", "{\"status\": \"500\"}"), 1);
  EXPECT_EQ(SampleValue(parsed, "ferulan_host_refusals_total", "{\"status\": \"503\"}"), 0);
  EXPECT_EQ(SampleValue(parsed, "ferulan_queue_full_total"), 0);
  EXPECT_EQ(SampleValue(parsed, "ferulan_call_queue_length"), 0);
  // SampleValue gives an optional; value_or(0) turns a missing sample into a failed check.
  EXPECT_GT(SampleValue(parsed, "process_resident_memory_bytes").value_or(0), 0);
  EXPECT_GT(SampleValue(parsed, "process_open_fds").value_or(0), 0);
  EXPECT_EQ(SampleValue(parsed, "ferulan_build_info",
                        std::string("{\"version\": \"") + kFerulanVersion + "\"}"),
            1);
  EXPECT_EQ(FHost->Stop(), 0);
}

TEST_F(HostProgramAdmin, AFullQueueAndTheCallsWaitingAreCounted) {
  // One thread and a queue of one: the held call takes the thread, the second call fills the
  // queue, and a third gets 503.
  StartAdminHost({"--threads", "1", "--max-queue", "1"});
  auto held = Connect();
  held->Send(HttpRequest("GET", "/?hold"));
  ASSERT_TRUE(WaitForRecord("call GET hold"));
  auto waiting = Connect();
  waiting->Send(HttpRequest("GET", "/?echo"));
  // Waiting until the queue length reads 1 makes sure the second call took the queue place before
  // the third arrives; otherwise the third could take it instead.
  ASSERT_TRUE(Eventually(
      [&] { return SampleValue(ParsedMetrics(), "ferulan_call_queue_length") == 1; }, kGuardTime));
  EXPECT_EQ(Call(HttpRequest("GET", "/?echo")).Status, 503);
  std::vector<std::string> parsed;
  EXPECT_TRUE(Eventually(
      [&] {
        parsed = ParsedMetrics();
        // Only the 503 has gone out by now; the held and queued calls answer after Release.
        return SampleValue(parsed, "ferulan_request_duration_seconds_count") == 1;
      },
      kGuardTime));
  EXPECT_EQ(SampleValue(parsed, "ferulan_queue_full_total"), 1);
  EXPECT_EQ(SampleValue(parsed, "ferulan_host_refusals_total", "{\"status\": \"503\"}"), 1);
  // Freeing the held call frees the one thread, which then runs the queued call, so both answer
  // 200.
  Release();
  EXPECT_EQ(held->ReadAnswer().Status, 200);
  EXPECT_EQ(waiting->ReadAnswer().Status, 200);
  EXPECT_EQ(FHost->Stop(), 0);
}

TEST_F(HostProgramAdmin, ASilentAdminClientHoldsUpNoOther) {
  StartAdminHost();
  // One client sends nothing and the other sends only part of a request line; neither may hold up
  // the admin or public requests after them.
  THttpClient silent(FHost->AdminAddress(), FHost->AdminPort());
  THttpClient half(FHost->AdminAddress(), FHost->AdminPort());
  half.Send("GET /heal");
  EXPECT_EQ(Admin("GET", "/healthz").Status, 200);
  EXPECT_EQ(Call(HttpRequest("GET", "/?echo")).Status, 200);
  EXPECT_EQ(FHost->Stop(), 0);
}

TEST_F(HostProgramAdmin, ClientsBeyondTheConnectionBoundAreClosedAtOnce) {
  StartAdminHost();
  // The admin listener holds 16 connections.
  std::vector<std::unique_ptr<THttpClient>> silent;
  for (int i = 0; i < 16; ++i) {
    // These 16 connections reach the bound without sending anything.
    silent.push_back(std::make_unique<THttpClient>(FHost->AdminAddress(), FHost->AdminPort()));
  }
  THttpClient beyond(FHost->AdminAddress(), FHost->AdminPort());
  beyond.Send(HttpRequest("GET", "/healthz"));
  // The seventeenth connection is closed without an answer, so ServerCloses sees the close with no
  // bytes.
  EXPECT_TRUE(beyond.ServerCloses());
  // A place that frees is taken again, once the listener has seen the client go.
  silent.clear();
  EXPECT_TRUE(Eventually(
      [&] {
        try {
          return Admin("GET", "/healthz").Status == 200;
        } catch (const std::runtime_error&) {
          return false;  // closed at once: still at the bound
        }
      },
      kGuardTime));
  EXPECT_EQ(FHost->Stop(), 0);
}

TEST_F(HostProgramAdmin, HealthTurnsTo503WhileTheStopDrains) {
  StartAdminHost();
  auto held = Connect();
  held->Send(HttpRequest("GET", "/?hold"));
  ASSERT_TRUE(WaitForRecord("call GET hold"));
  // SIGTERM while a call is held keeps the host in its drain. The signal acts asynchronously, so
  // health is polled until it reads 503.
  FHost->Signal(SIGTERM);
  EXPECT_TRUE(Eventually([&] { return Admin("GET", "/healthz").Status == 503; }, kGuardTime));
  const THttpAnswer ready = Admin("GET", "/readyz");
  EXPECT_EQ(ready.Status, 503);
  EXPECT_EQ(ready.Body, "stopping\n");
  Release();
  EXPECT_EQ(held->ReadAnswer().Body, "released");
  // Once the held call has answered, the drain ends and the host exits with 0.
  EXPECT_EQ(FHost->Wait(), 0);
}

}  // namespace
