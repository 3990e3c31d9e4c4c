// The session pool end to end: ferulan-infoserver with libferulanIS.so and
// FERULAN_SESSION_POOL in its environment, in front of the reference server
// with the demo school, which runs in the test's own process so that the
// test can count the connections, logins and logoffs it serves, restart it,
// and make it forget its sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/DemoSchool.h"
#include "foundation/HalvernText.h"
#include "server/RefPlanLibrary.h"
#include "server/RefServer.h"
#include "server/RefUsers.h"
#include "support/Environment.h"
#include "support/Eventually.h"
#include "support/TextHelpers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTimetable = "type=class&name=5a";
constexpr const char* kOwnCredentials = "type=class&name=5a&username=lehrer&password=demo";

// One reference server with the demo plan, in this process.
class TDemoServer {
 public:
  TDemoServer(const std::string& data, uint16_t port, const std::atomic<int64_t>& clock_shift)
      : FUsers(TRefUsers::LoadFromFile((fs::path(data) / "users.json").string())), FPlans(data) {
    TRefServerConfig config;
    config.ListenPort = port;
    config.Threads = 8;
    config.SessionTimeout = 600s;
    config.Clock = [&clock_shift] {
      return std::chrono::steady_clock::now() + std::chrono::seconds(clock_shift.load());
    };
    FServer = std::make_unique<TRefServer>(config, FUsers, FPlans);
    FServer->Start();
  }
  uint16_t Port() const { return FServer->LocalPort(); }
  const TRefServerStatistics& Statistics() const { return FServer->Statistics(); }

 private:
  TRefUsers FUsers;
  TRefPlanLibrary FPlans;
  std::unique_ptr<TRefServer> FServer;
};

// What the server counted: connections, logins and calls.
void ExpectCounted(const TDemoServer& server, uint64_t connections, uint64_t logins,
                   uint64_t calls) {
  const TRefServerStatistics& counted = server.Statistics();
  EXPECT_EQ(counted.Connections, connections);
  EXPECT_EQ(counted.Logins, logins);
  EXPECT_EQ(counted.Calls, calls);
}

class SessionPoolTest : public testing::Test {
 protected:
  void SetUp() override { FServer = StartServer(0); }

  std::unique_ptr<TDemoServer> StartServer(uint16_t port) {
    auto server = std::make_unique<TDemoServer>(DemoData(FFolders), port, FClockShift);
    PrepareDemoSchool(FFolders, server->Port());
    return server;
  }

  // The host; `pool` is the value of FERULAN_SESSION_POOL, none without it.
  std::unique_ptr<THostProcess> StartHost(const std::optional<std::string>& pool) {
    THostProcessOptions options = InfoServerOptions();
    if (pool) options.Environment.emplace_back("FERULAN_SESSION_POOL", *pool);
    return std::make_unique<THostProcess>(options);
  }

  static void ExpectTimetable(const THostProcess& host, const std::string& query = kTimetable) {
    const THttpAnswer answer = Get(host, query);
    EXPECT_EQ(answer.Status, 200) << answer.Raw;
    EXPECT_TRUE(Contains(answer.Body, "Stundenplan Klasse 5a")) << answer.Body;
  }

  TGatewayFolders FFolders;
  std::atomic<int64_t> FClockShift{0};
  std::unique_ptr<TDemoServer> FServer;
};

TEST_F(SessionPoolTest, FiftyCallsOverAPoolOfTwoUseTwoConnectionsAndOneLoginEach) {
  auto host = StartHost("2");
  std::vector<std::thread> callers;
  for (int caller = 0; caller < 5; ++caller) {
    callers.emplace_back([&host] {
      for (int call = 0; call < 10; ++call) ExpectTimetable(*host);
    });
  }
  for (std::thread& caller : callers) caller.join();
  const TRefServerStatistics& counted = FServer->Statistics();
  EXPECT_EQ(counted.Calls, 50u);
  EXPECT_GE(counted.Connections, 1u);
  EXPECT_LE(counted.Connections, 2u);
  EXPECT_EQ(counted.Logins, counted.Connections);
  EXPECT_EQ(counted.Logoffs, 0u);
  EXPECT_EQ(host->Stop(), 0);
  // The unload logs the pooled sessions off.
  EXPECT_EQ(counted.Logoffs, counted.Logins);
}

TEST_F(SessionPoolTest, AnIdleSessionIsKeptAliveOverItsConnection) {
  auto host = StartHost("1");
  ExpectTimetable(*host);
  const TRefServerStatistics& counted = FServer->Statistics();
  EXPECT_TRUE(Eventually([&] { return counted.KeepAlives > 0; }));
  ExpectTimetable(*host);
  EXPECT_EQ(counted.Connections, 1u);
  EXPECT_EQ(counted.Logins, 1u);
}

TEST_F(SessionPoolTest, AServerRestartedBetweenCallsServesTheNextCall) {
  auto host = StartHost("2");
  ExpectTimetable(*host);
  const uint16_t port = FServer->Port();
  FServer.reset();
  FServer = StartServer(port);
  ExpectTimetable(*host);
  ExpectCounted(*FServer, 1, 1, 1);
}

TEST_F(SessionPoolTest, ASessionTheServerForgotLogsInAgain) {
  auto host = StartHost("1");
  ExpectTimetable(*host);
  FClockShift = 3600;  // every session has been idle past the time-out
  ExpectTimetable(*host);
  ExpectTimetable(*host);
  ExpectCounted(*FServer, 1, 2, 3);
}

TEST_F(SessionPoolTest, ACallWithItsOwnUserNameNeverUsesThePool) {
  auto host = StartHost("2");
  for (int call = 0; call < 3; ++call) ExpectTimetable(*host, kOwnCredentials);
  const TRefServerStatistics& counted = FServer->Statistics();
  // Each logs in and off over connections of its own.
  EXPECT_TRUE(Eventually([&] { return counted.Logoffs == 3; }));
  EXPECT_EQ(counted.Logins, 3u);
  EXPECT_EQ(counted.Connections, 6u);
  ExpectTimetable(*host);
  EXPECT_EQ(counted.Logins, 4u);
  EXPECT_EQ(counted.Connections, 7u);
  EXPECT_EQ(counted.Logoffs, 3u);
}

TEST_F(SessionPoolTest, AReloadToAnotherServerSendsTheNextCallThere) {
  auto host = StartHost("2");
  ExpectTimetable(*host);
  auto other = StartServer(0);  // the configuration now names the other server
  EXPECT_TRUE(Eventually([&] {
    ExpectTimetable(*host);
    return other->Statistics().Calls > 0;
  }));
  // The first server's pooled session logged off with the reload.
  EXPECT_TRUE(Eventually([&] { return FServer->Statistics().Logoffs == 1; }));
  const uint64_t calls_before = FServer->Statistics().Calls;
  const uint64_t other_calls = other->Statistics().Calls;
  ExpectTimetable(*host);
  EXPECT_EQ(FServer->Statistics().Calls, calls_before);
  EXPECT_EQ(other->Statistics().Calls, other_calls + 1);
}

TEST_F(SessionPoolTest, WithoutTheVariableEveryCallLogsInAndOff) {
  auto host = StartHost(std::nullopt);
  for (int call = 0; call < 3; ++call) ExpectTimetable(*host);
  const TRefServerStatistics& counted = FServer->Statistics();
  EXPECT_TRUE(Eventually([&] { return counted.Logoffs == 3; }));
  EXPECT_EQ(counted.Logins, 3u);
  EXPECT_EQ(counted.Calls, 3u);
  EXPECT_EQ(counted.Connections, 6u);
}

}  // namespace
