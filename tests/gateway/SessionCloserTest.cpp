// The closer and the explicit logoff of a session: a logoff that ends the
// held connection too, a freed session that talks to nobody, a closer that
// does not run (before Start, after Stop) logging off on the caller's
// thread, and a stop that gives the waiting sessions one deadline while
// the central server does not answer logoffs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "gateway/FRLRemoteCall.h"
#include "gateway/FRLRemoteSession.h"
#include "gateway/FRLSessionCloser.h"
#include "gateway/HoldingCentralServer.h"
#include "options/FRLInfoServerOptions.h"
#include "support/CentralServerScript.h"
#include "support/Environment.h"
#include "support/Eventually.h"

namespace {

using namespace std::chrono_literals;
using namespace central_server;

// The server holds its answers to logoffs until the test releases them.
class SessionCloserTest : public testing::Test {
 protected:
  void SetUp() override {
    FSavedTimeout = FRLExchangeTimeout();
    FRLSetExchangeTimeout(30000);
    FOptions.SetServerAddress("127.0.0.1");
    FOptions.SetServerPort(FServer.Port());
  }
  void TearDown() override {
    Release();
    FRLSetExchangeTimeout(FSavedTimeout);
  }

  void Release() {
    if (!FReleased.exchange(true)) FRelease.set_value();
  }

  // A session that has logged in (over a connection of its own, since closed).
  std::unique_ptr<TFRLRemoteSession> LoggedIn() {
    auto session = std::make_unique<TFRLRemoteSession>(FOptions, "user", "password");
    session->Client->Login();
    EXPECT_TRUE(session->Client->Connected());
    return session;
  }

  int Logoffs() const { return FCounts[THalvernRemoteClient::cmdLogoff]; }

  uint32_t FSavedTimeout = 0;
  TGatewayFolders FFolders;
  TFRLInfoServerOptions FOptions{false};
  std::atomic<bool> FReleased{false};
  TCommandCounts FCounts;
  std::promise<void> FRelease;
  TCentralServer FServer{
      {},
      {ServeHolding({THalvernRemoteClient::cmdLogoff}, FCounts, FRelease.get_future().share())}};
};

TEST_F(SessionCloserTest, LogOffEndsTheSessionAndTheHeldConnection) {
  Release();
  TFRLRemoteSession session(FOptions, "user", "password");
  session.Client->HoldConnection();
  session.Client->Login();
  session.LogOff(std::chrono::steady_clock::now() + 10s);
  EXPECT_EQ(Logoffs(), 1);
  EXPECT_TRUE(session.Client->Disconnected());
  EXPECT_FALSE(session.Client->HoldsConnection());
  // The one connection carried the login, the logoff and the closing byte.
  EXPECT_EQ(FServer.Received(0).substr(FServer.Received(0).size() - 18),
            AsText(LogoffBytes(Session(1))) + std::string(1, '\0'));
}

// Freeing is no logoff: a session freed without LogOff does not even
// connect, so no destructor waits for a server that does not answer.
TEST_F(SessionCloserTest, AFreedSessionTalksToNobody) {
  auto session = LoggedIn();
  session.reset();
  EXPECT_EQ(FServer.Loopback().ConnectionCount(), 1);
  EXPECT_EQ(Logoffs(), 0);
}

TEST_F(SessionCloserTest, WithoutItsThreadTheCloserLogsOffOnTheCallersThread) {
  Release();
  struct TCase {
    const char* Name;
    bool StartedAndStopped;
  };
  for (const TCase& c : {TCase{"never started", false}, TCase{"stopped", true}}) {
    SCOPED_TRACE(c.Name);
    TFRLSessionCloser closer;
    if (c.StartedAndStopped) {
      closer.Start();
      closer.Stop(std::chrono::steady_clock::now() + 10s);
    }
    const int before = Logoffs();
    closer.Free(LoggedIn());
    EXPECT_EQ(Logoffs(), before + 1) << "the session was not logged off before Free returned";
  }
}

// The logoff under way keeps its own deadline; the sessions behind it get
// the stop's, which has passed by then.
TEST_F(SessionCloserTest, StopLogsTheWaitingSessionsOffByItsDeadline) {
  TFRLSessionCloser closer;
  closer.Start();
  for (int i = 0; i < 8; ++i) closer.Free(LoggedIn());
  ASSERT_TRUE(Eventually([this] { return Logoffs() >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  closer.Stop(start + 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s)
      << "each session waited for its own logoff deadline";
}

}  // namespace
