// The gateway's readiness against central servers on loopback: ready when
// the server answers the ping; the reason when it refuses the connection,
// answers the ping with an error, hangs up, or never answers (bounded by
// the answer time); the reason for each error the ping can meet; no
// configuration; the cache that spares a probe every second its own
// connection; and callers at the same time sharing one ping.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HalvernExceptions.h"
#include "gateway/FRLReadinessCheck.h"
#include "options/FRLInfoServerOptions.h"
#include "remote/HalvernClasses.h"
#include "remote/HalvernSockets.h"
#include "support/CentralServerScript.h"
#include "support/Environment.h"

namespace {

using namespace central_server;
using namespace std::chrono_literals;

class ReadinessCheckTest : public testing::Test {
 protected:
  // The configuration of a gateway whose central server is at `address`:`port`.
  std::shared_ptr<const TFRLInfoServerOptions> Options(uint16_t port,
                                                       const std::string& address = "127.0.0.1") {
    auto options = std::make_shared<TFRLInfoServerOptions>(false);
    options->SetServerAddress(address);
    options->SetServerPort(port);
    return options;
  }

  TGatewayFolders FFolders;
};

// A central server that answers every ping with status 0.
std::unique_ptr<TCentralServer> PingedServer() {
  return std::make_unique<TCentralServer>(std::vector<TScript>{}, TScript{Ping(0)});
}

TEST_F(ReadinessCheckTest, ReadyWhenTheCentralServerAnswersThePing) {
  const std::unique_ptr<TCentralServer> server = PingedServer();
  TFRLReadinessCheck check;
  const TFRLReadiness readiness = check.Check(Options(server->Port()));
  EXPECT_TRUE(readiness.Ready);
  EXPECT_EQ(readiness.Reason, "");
  // The ping and the closing byte: no login.
  EXPECT_EQ(server->Received(0), std::string("\x05\x00", 2));
  EXPECT_EQ(server->Errors(), "");
}

TEST_F(ReadinessCheckTest, NotReadyWithoutAConfiguration) {
  TFRLReadinessCheck check;
  const TFRLReadiness readiness = check.Check(nullptr);
  EXPECT_FALSE(readiness.Ready);
  EXPECT_EQ(readiness.Reason, "configuration not loaded");
}

// Each way a live central server can fail the ping, with its reason.
TEST_F(ReadinessCheckTest, EachFailureOfALiveServerHasItsReason) {
  struct TCase {
    const char* Name;
    std::vector<TScript> Scripts;  // empty: nobody listens
    const char* Reason;
  };
  const TStep hang_up = [](TLoopbackConnection& c) {
    c.ReadBytes(1);
    c.Close();
  };
  const TStep reset = [](TLoopbackConnection& c) {
    c.ReadBytes(1);
    c.Abort();
  };
  const TCase cases[] = {
      {"nobody listens", {}, "central server refused the connection"},
      {"the ping refused", {{Ping(3)}}, "central server answered the ping with status 3"},
      {"hangs up", {{hang_up}}, "central server closed the connection without an answer"},
      {"resets", {{reset}}, "central server closed the connection without an answer"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TCentralServer> server;
    if (!c.Scripts.empty()) server = std::make_unique<TCentralServer>(c.Scripts);
    TFRLReadinessCheck check;
    const TFRLReadiness readiness =
        check.Check(Options(server ? server->Port() : ClosedLoopbackPort()));
    EXPECT_FALSE(readiness.Ready);
    EXPECT_EQ(readiness.Reason, c.Reason);
  }
}

// A server that accepts the connection and never answers: the check gives
// up at its answer time (checked generously), and a caller that comes
// meanwhile waits for the same ping instead of opening a connection.
TEST_F(ReadinessCheckTest, AServerThatNeverAnswersIsNotReadyWithinTheAnswerTime) {
  std::promise<void> release;
  TCentralServer silent({}, {WaitFor(release.get_future().share())});
  TFRLReadinessCheck check;
  const auto start = std::chrono::steady_clock::now();
  auto first = std::async(std::launch::async, [&] { return check.Check(Options(silent.Port())); });
  auto second = std::async(std::launch::async, [&] { return check.Check(Options(silent.Port())); });
  const TFRLReadiness first_readiness = first.get();
  const TFRLReadiness second_readiness = second.get();
  const auto waited = std::chrono::steady_clock::now() - start;
  release.set_value();
  EXPECT_FALSE(first_readiness.Ready);
  EXPECT_EQ(first_readiness.Reason, "no answer within 2 s");
  EXPECT_EQ(second_readiness.Reason, "no answer within 2 s");
  EXPECT_LT(waited, 15s) << "the check waited far past its answer time";
  EXPECT_EQ(silent.Loopback().ConnectionCount(), 1);
}

// Within the cache time a check reuses the last result and opens no
// connection; after it, the next check pings anew and sees the server gone.
TEST_F(ReadinessCheckTest, AResultIsReusedWithinTheCacheTimeAndRenewedAfterIt) {
  std::unique_ptr<TCentralServer> server = PingedServer();
  const auto options = Options(server->Port());
  {
    TFRLReadinessCheck check;  // the default cache time
    EXPECT_TRUE(check.Check(options).Ready);
    EXPECT_TRUE(check.Check(options).Ready);
    EXPECT_TRUE(check.Check(options).Ready);
    EXPECT_EQ(server->Loopback().ConnectionCount(), 1);
  }
  TFRLReadinessCheck check(300ms);
  EXPECT_TRUE(check.Check(options).Ready);
  EXPECT_EQ(server->Loopback().ConnectionCount(), 2);
  server.reset();
  // Stopped, but the last result still stands.
  EXPECT_TRUE(check.Check(options).Ready);
  std::this_thread::sleep_for(400ms);
  const TFRLReadiness readiness = check.Check(options);
  EXPECT_FALSE(readiness.Ready);
  EXPECT_EQ(readiness.Reason, "central server refused the connection");
}

// Many probes at once: one ping, one connection, one answer for all.
// Run under ThreadSanitizer too.
TEST_F(ReadinessCheckTest, CallersAtTheSameTimeShareOnePing) {
  const std::unique_ptr<TCentralServer> server = PingedServer();
  const auto options = Options(server->Port());
  TFRLReadinessCheck check;
  std::vector<std::future<TFRLReadiness>> callers;
  for (int i = 0; i < 8; ++i) {
    callers.push_back(std::async(std::launch::async, [&] { return check.Check(options); }));
  }
  for (auto& caller : callers) EXPECT_TRUE(caller.get().Ready);
  EXPECT_EQ(server->Loopback().ConnectionCount(), 1);
}

TEST(ReadinessReasonTest, EachErrorOfThePingHasItsOneLineReason) {
  struct TCase {
    const char* Name;
    std::function<void()> Raise;
    const char* Reason;
  };
  const TCase cases[] = {
      {"refused", [] { throw EHalvernSocketError(kSocketErrorConnectionRefused); },
       "central server refused the connection"},
      {"timed out", [] { throw EHalvernSocketError(kSocketErrorTimedOut); },
       "no answer within 2 s"},
      {"host not found", [] { throw EHalvernSocketError(kSocketErrorHostNotFound); },
       "central server name not found"},
      {"name without address", [] { throw EHalvernSocketError(kSocketErrorNoData); },
       "central server name not found"},
      {"no resolver", [] { throw EHalvernSocketError(kSocketErrorTryAgain); },
       "central server name could not be looked up"},
      {"reset", [] { throw EHalvernSocketError(kSocketErrorConnectionReset); },
       "central server closed the connection without an answer"},
      {"network unreachable", [] { throw EHalvernSocketError(kSocketErrorNetworkUnreachable); },
       "central server not reachable: Network is unreachable (10051)"},
      {"closed before the status", [] { throw EHalvernReaderError(); },
       "central server closed the connection without an answer"},
      {"ping refused", [] { throw EHalvernRemoteError("Ping not successfull", 9); },
       "central server answered the ping with status 9"},
      {"anything else", [] { throw std::runtime_error("first\r\nsecond\n"); },
       "central server check failed: first  second"},
  };
  for (const TCase& c : cases) {
    try {
      c.Raise();
      ADD_FAILURE() << c.Name << " raised nothing";
    } catch (const std::exception& e) {
      EXPECT_EQ(FRLNotReadyReason(e), c.Reason) << c.Name;
    }
  }
}

}  // namespace
