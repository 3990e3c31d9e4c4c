// What bounds the reference server keeps against clients that misbehave:
// login texts and call requests read only up to their caps, connections
// that fall idle between exchanges closed, the connections held at once
// capped, the session table capped with the longest-idle session giving
// way, user names escaped in the log, and a protected plan that costs an
// unknown name the same password check as a known one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HalvernLogs.h"
#include "foundation/HalvernMemoryStream.h"
#include "server/RefConnection.h"
#include "server/RefPlanLibrary.h"
#include "server/RefRawConnection.h"
#include "server/RefServer.h"
#include "server/RefSessions.h"
#include "support/Eventually.h"

namespace {

using namespace std::chrono_literals;

class TOkPages : public TRefPageService {
 public:
  std::string Answer(const TGUID&, THalvernRemoteParamsQueue&, bool) override { return "ok"; }
};

class RefServerLimitsTest : public testing::Test {
 protected:
  void StartServer(std::chrono::milliseconds idle_time_out = 10s) {
    FUsers.SetGuestAllowed(true);
    TRefServerConfig config;
    config.ListenPort = 0;
    config.Threads = 2;
    config.ReadTimeOut = 60s;
    config.IdleTimeOut = idle_time_out;
    config.MaxRequestBytes = FMaxRequestBytes;
    config.MaxConnections = FMaxConnections;
    FServer = std::make_unique<TRefServer>(config, FUsers, FPages);
    FServer->Start();
  }
  uint16_t Port() const { return FServer->LocalPort(); }

  int64_t FMaxRequestBytes = kRefMaxRequestBytes;
  size_t FMaxConnections = 0;
  TRefUsers FUsers;
  TOkPages FPages;
  std::unique_ptr<TRefServer> FServer;
};

// Writes a login whose version text has `units` code units, all sent.
void SendLoginWithVersionOf(TRawConnection& connection, int32_t units) {
  connection.Send([units](THalvernWriter& w) {
    w.WriteByte(1);
    w.WriteString(std::u16string(static_cast<size_t>(units), u'6'));
    w.WriteString("");
    w.WriteString("");
  });
}

TEST_F(RefServerLimitsTest, ALoginTextAboveTheCapEndsTheConnectionUnanswered) {
  StartServer();
  // At the cap the login is read and answered (the version is no version: status 6).
  TRawConnection at_cap(Port());
  SendLoginWithVersionOf(at_cap, kRefMaxLoginTextUnits);
  EXPECT_EQ(at_cap.ReceiveByte(), kRefStatusClientTooOld);
  // One unit more, although every byte of it arrives, is not read at all.
  TRawConnection above_cap(Port());
  SendLoginWithVersionOf(above_cap, kRefMaxLoginTextUnits + 1);
  EXPECT_EQ(above_cap.BytesUntilClosed(), 0);
}

TEST_F(RefServerLimitsTest, ACallAboveTheRequestCapEndsTheConnectionBeforeItsBodyIsRead) {
  FMaxRequestBytes = 4096;
  StartServer();
  TRefUser user;
  user.Name = "lehrer";
  const TGUID session = FServer->Sessions().Open(user);
  struct TCase {
    int32_t BodyBytes;
    bool Answered;
  };
  for (const TCase c : {TCase{1024, true}, TCase{8192, false}}) {
    SCOPED_TRACE("body of " + std::to_string(c.BodyBytes) + " bytes");
    TRawConnection connection(Port());
    connection.Send([&session](THalvernWriter& w) {
      w.WriteByte(3);
      w.WriteGuid(session);
    });
    ASSERT_EQ(connection.ReceiveByte(), kRefStatusOk);  // the session is known
    THalvernRemoteRequest request;
    request.SetServiceID(kRefStorageService);
    request.SetID(3);
    auto body = std::make_unique<THalvernMemoryStream>();
    body->SetSize(c.BodyBytes);
    request.ParamsQueue().PushBinary(body.release(), true);
    connection.Send([&request](THalvernWriter& w) { w.WriteObjectProperties(&request); });
    if (c.Answered) {
      // This server keeps no data storages: the request is read whole and refused.
      EXPECT_EQ(connection.ReceiveByte(), kRefStatusNoSuchService);
    } else {
      EXPECT_EQ(connection.BytesUntilClosed(), 0);
    }
  }
}

TEST_F(RefServerLimitsTest, AConnectionIdleBetweenExchangesIsClosed) {
  StartServer(300ms);
  TRawConnection idle(Port());
  idle.Send([](THalvernWriter& w) { w.WriteByte(5); });
  EXPECT_EQ(idle.ReceiveByte(), kRefStatusOk);
  // The read time-out is a minute and the test's own wait twenty seconds: only
  // the idle time-out closes the connection in time.
  EXPECT_EQ(idle.BytesUntilClosed(), 0);
}

TEST_F(RefServerLimitsTest, AcceptingWaitsWhileTheConnectionsAreAtTheirBound) {
  FMaxConnections = 2;
  StartServer();
  auto first = std::make_unique<TRawConnection>(Port());
  TRawConnection second(Port());
  ASSERT_TRUE(Eventually([this] { return FServer->Statistics().Connections == 2; }));
  // The third waits in the system's listen queue, its ping unread.
  TRawConnection third(Port());
  third.Send([](THalvernWriter& w) { w.WriteByte(5); });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(FServer->Statistics().Connections, 2u);
  // When one ends, the third is taken in and answered.
  first.reset();
  EXPECT_EQ(third.ReceiveByte(), kRefStatusOk);
  EXPECT_EQ(FServer->Statistics().Connections, 3u);
  second.Send([](THalvernWriter& w) { w.WriteByte(5); });
  EXPECT_EQ(second.ReceiveByte(), kRefStatusOk);
}

TRefUser Teacher() {
  TRefUser user;
  user.Name = "lehrer";
  return user;
}

TEST(RefServerSessionCap, AFullTableEndsTheSessionIdleTheLongest) {
  std::chrono::steady_clock::time_point now{};
  TRefSessions sessions(
      60s, [&now] { return now; }, 3);
  const TRefUser user = Teacher();
  const TGUID first = sessions.Open(user);
  now += 1s;
  const TGUID second = sessions.Open(user);
  now += 1s;
  const TGUID third = sessions.Open(user);
  now += 1s;
  ASSERT_TRUE(sessions.Use(first).has_value());  // now the second is idle the longest
  const TGUID fourth = sessions.Open(user);
  EXPECT_EQ(sessions.Count(), 3u);
  EXPECT_FALSE(sessions.Use(second).has_value());
  EXPECT_TRUE(sessions.Use(first).has_value());
  EXPECT_TRUE(sessions.Use(third).has_value());
  EXPECT_TRUE(sessions.Use(fourth).has_value());
}

TEST(RefServerSessionCap, ExpiredSessionsGoFirstAndManyLoginsStayWithinTheCap) {
  std::chrono::steady_clock::time_point now{};
  TRefSessions sessions(
      60s, [&now] { return now; }, 100);
  const TRefUser user = Teacher();
  std::vector<TGUID> opened;
  for (int i = 0; i < 1000; ++i) opened.push_back(sessions.Open(user));
  EXPECT_EQ(sessions.Count(), 100u);
  EXPECT_FALSE(sessions.Use(opened[899]).has_value());
  EXPECT_TRUE(sessions.Use(opened[900]).has_value());
  now += 61s;
  EXPECT_EQ(sessions.Count(), 0u);
}

TEST(RefServerLimitOptions, IdleTimeOutAndSessionCapAreTakenAndChecked) {
  const TRefServerOptions defaults = ParseRefServerOptions({}, "");
  EXPECT_EQ(defaults.IdleTimeoutSeconds, 10);
  EXPECT_EQ(defaults.MaxSessions, static_cast<int>(kRefDefaultMaxSessions));
  const TRefServerOptions options =
      ParseRefServerOptions({"--idle-timeout", "30", "--max-sessions", "500"}, "");
  EXPECT_EQ(options.IdleTimeoutSeconds, 30);
  EXPECT_EQ(options.MaxSessions, 500);
  for (const char* bad : {"0", "-1", "viele"}) {
    EXPECT_THROW(ParseRefServerOptions({"--idle-timeout", bad}, ""), ERefServerUsageError);
    EXPECT_THROW(ParseRefServerOptions({"--max-sessions", bad}, ""), ERefServerUsageError);
  }
}

// --- protected plans --------------------------------------------------------------------

std::atomic<int> g_checks{0};
std::string g_last_hash;

bool CountingCheck(const std::string& password, const std::string& hash) {
  ++g_checks;
  g_last_hash = hash;
  return CheckRefPassword(password, hash);
}

TEST(RefPlanAccess, EveryRefusalCostsOnePasswordCheck) {
  TRefPlan plan;
  plan.Users.push_back(TRefPlanUser{"lehrer", HashRefPassword("demo")});
  struct TCase {
    const char* User;
    const char* Password;
    bool Accepted;
  };
  for (const TCase& c : {TCase{"lehrer", "demo", true}, TCase{"lehrer", "falsch", false},
                         TCase{"unbekannt", "demo", false}, TCase{"", "", false}}) {
    SCOPED_TRACE(std::string("user \"") + c.User + "\"");
    g_checks = 0;
    EXPECT_EQ(RefPlanAccepts(plan, c.User, c.Password, CountingCheck), c.Accepted);
    EXPECT_EQ(g_checks, 1);
    if (std::string(c.User) != "lehrer") {
      EXPECT_EQ(g_last_hash, kRefDummyPasswordHash);
    }
  }
}

TEST(RefPlanAccess, AnOpenPlanChecksNothing) {
  g_checks = 0;
  EXPECT_TRUE(RefPlanAccepts(TRefPlan{}, "", "", CountingCheck));
  EXPECT_EQ(g_checks, 0);
}

}  // namespace
