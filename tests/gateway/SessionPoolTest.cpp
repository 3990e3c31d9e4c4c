// The session pool's size from the environment, which configuration it
// lends sessions for, how long a borrower waits for one, and the keep-alive
// of idle sessions against a scripted central server; the pool's use of the
// reference server is tested end to end (tests/e2e/SessionPoolTest.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/FRLRemoteCall.h"
#include "gateway/FRLSessionLease.h"
#include "gateway/FRLSessionPool.h"
#include "gateway/HoldingCentralServer.h"
#include "options/FRLInfoServerOptions.h"
#include "remote/HalvernSockets.h"
#include "support/CentralServerScript.h"
#include "support/Environment.h"
#include "support/Eventually.h"

namespace {

using namespace std::chrono_literals;
using namespace central_server;

// A deadline no test reaches.
std::chrono::steady_clock::time_point Later() {
  return std::chrono::steady_clock::now() + 60s;
}

struct TSizeCase {
  const char* Name;
  std::optional<std::string> Value;
  uint32_t Size;
};

class SessionPoolSize : public testing::TestWithParam<TSizeCase> {};

TEST_P(SessionPoolSize, ComesFromTheEnvironment) {
  TEnvironmentVariable variable("FERULAN_SESSION_POOL", GetParam().Value);
  EXPECT_EQ(TFRLSessionPool::SizeFromEnvironment(), GetParam().Size);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SessionPoolSize,
    testing::Values(TSizeCase{"Unset", std::nullopt, 0}, TSizeCase{"One", "1", 1},
                    TSizeCase{"Eight", "8", 8}, TSizeCase{"Largest", "256", 256},
                    TSizeCase{"TooLarge", "257", 0}, TSizeCase{"Zero", "0", 0},
                    TSizeCase{"Negative", "-3", 0}, TSizeCase{"Empty", "", 0},
                    TSizeCase{"Word", "eight", 0}, TSizeCase{"TrailingText", "8x", 0}),
    [](const testing::TestParamInfo<TSizeCase>& info) { return std::string(info.param.Name); });

class SessionPoolOptions : public testing::Test {
 protected:
  TGatewayFolders FFolders;
  std::shared_ptr<const TFRLInfoServerOptions> FFirst =
      std::make_shared<const TFRLInfoServerOptions>(false);
  std::shared_ptr<const TFRLInfoServerOptions> FSecond =
      std::make_shared<const TFRLInfoServerOptions>(false);
};

TEST_F(SessionPoolOptions, LendsOnlyForItsConfiguration) {
  TFRLSessionPool pool(2, FFirst);
  EXPECT_EQ(pool.Size(), 2u);
  auto lease = pool.Borrow(*FFirst, Later());
  ASSERT_NE(lease, nullptr);
  EXPECT_TRUE(lease->Pooled());
  EXPECT_EQ(pool.Borrow(*FSecond, Later()), nullptr);
}

TEST_F(SessionPoolOptions, AResetLendsForTheNewConfigurationOnly) {
  TFRLSessionPool pool(1, FFirst);
  auto before = pool.Borrow(*FFirst, Later());
  ASSERT_NE(before, nullptr);
  pool.Reset(FSecond);
  // The only session is still borrowed, yet the new configuration gets one.
  auto after = pool.Borrow(*FSecond, Later());
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(pool.Borrow(*FFirst, Later()), nullptr);
  THalvernRemoteClient* new_client = after->Session().Client.get();
  after.reset();
  before.reset();  // of the old configuration: freed, not kept for the next call
  auto again = pool.Borrow(*FSecond, Later());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Session().Client.get(), new_client);
}

TEST_F(SessionPoolOptions, AGivenBackSessionIsLentAgain) {
  TFRLSessionPool pool(1, FFirst);
  THalvernRemoteClient* first_client = nullptr;
  {
    auto lease = pool.Borrow(*FFirst, Later());
    ASSERT_NE(lease, nullptr);
    first_client = lease->Session().Client.get();
  }
  auto lease = pool.Borrow(*FFirst, Later());
  ASSERT_NE(lease, nullptr);
  EXPECT_EQ(lease->Session().Client.get(), first_client);
}

// What a borrower that waits got: "lent", or the code of the error it raised.
std::string BorrowOutcome(TFRLSessionPool& pool, const TFRLInfoServerOptions& options,
                          std::chrono::steady_clock::time_point deadline) {
  try {
    return pool.Borrow(options, deadline) != nullptr ? "lent" : "nothing";
  } catch (const EHalvernSocketError& e) {
    return std::to_string(e.ErrorCode());
  }
}

TEST_F(SessionPoolOptions, ABorrowerGivesUpAtItsDeadlineWhileEverySessionIsLent) {
  TFRLSessionPool pool(1, FFirst);
  auto held = pool.Borrow(*FFirst, Later());
  ASSERT_NE(held, nullptr);
  auto waiter = std::async(std::launch::async, [&] {
    return BorrowOutcome(pool, *FFirst, std::chrono::steady_clock::now() + 200ms);
  });
  const bool ended = waiter.wait_for(20s) == std::future_status::ready;
  held.reset();  // lets a borrower go that does not heed its deadline
  EXPECT_TRUE(ended) << "the borrower waited past its deadline";
  EXPECT_EQ(waiter.get(), "10060");  // timed out, as an exchange past its deadline
}

TEST_F(SessionPoolOptions, ASessionGivenBackBeforeTheDeadlineGoesToTheWaitingBorrower) {
  TFRLSessionPool pool(1, FFirst);
  auto held = pool.Borrow(*FFirst, Later());
  ASSERT_NE(held, nullptr);
  THalvernRemoteClient* client = held->Session().Client.get();
  auto waiter = std::async(std::launch::async, [&]() -> THalvernRemoteClient* {
    auto lease = pool.Borrow(*FFirst, Later());
    return lease != nullptr ? lease->Session().Client.get() : nullptr;
  });
  std::this_thread::sleep_for(100ms);  // most likely waiting by now; either way it gets one
  held.reset();
  ASSERT_EQ(waiter.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), client);
}

// Sessions of a pool, logged in to a scripted central server over the
// connections they hold, then given back; the keep-alive runs every 20 ms.
// The server holds its answers to the command `Held` until the test
// releases them.
template <uint8_t Held, uint32_t Size>
class PooledSessions : public testing::Test {
 protected:
  void SetUp() override {
    FSavedTimeout = FRLExchangeTimeout();
    FRLSetExchangeTimeout(30000);
    FOptions->SetServerAddress("127.0.0.1");
    FOptions->SetServerPort(FServer.Port());
    FOptions->SetUsername("configured-user");
    FOptions->SetPassword("configured-password");
    FPool = std::make_unique<TFRLSessionPool>(Size, FOptions, 20ms);
    FPool->Start();
    std::vector<std::unique_ptr<TFRLSessionLease>> leases;
    for (uint32_t i = 0; i < Size; ++i) {
      leases.push_back(FPool->Borrow(*FOptions, Later()));
      leases.back()->Session().Client->HoldConnection();
      leases.back()->Session().Client->Login();
    }
  }
  void TearDown() override {
    Release();
    FPool.reset();
    FRLSetExchangeTimeout(FSavedTimeout);
    EXPECT_EQ(FServer.Errors(), "");
  }

  // The server answers every command from now on.
  void Release() {
    if (!FReleased.exchange(true)) FRelease.set_value();
  }

  // How long `action` took.
  static std::chrono::steady_clock::duration TimeOf(const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::steady_clock::now() - start;
  }

  uint32_t FSavedTimeout = 0;
  TGatewayFolders FFolders;
  std::atomic<bool> FReleased{false};
  TCommandCounts FCounts;
  std::promise<void> FRelease;
  TCentralServer FServer{{}, {ServeHolding({Held}, FCounts, FRelease.get_future().share())}};
  std::shared_ptr<TFRLInfoServerOptions> FOptions = std::make_shared<TFRLInfoServerOptions>(false);
  std::unique_ptr<TFRLSessionPool> FPool;
};

using SessionPoolKeepAlive = PooledSessions<THalvernRemoteClient::cmdKeepAlive, 2>;
using SessionPoolLogoff = PooledSessions<THalvernRemoteClient::cmdLogoff, 6>;

// The keep-alive takes out one session at a time: while the server keeps
// it waiting, the other session is lent at once.
TEST_F(SessionPoolKeepAlive, AStalledKeepAliveHoldsOneSessionAndTheOtherIsLent) {
  ASSERT_TRUE(Eventually([this] { return FCounts[THalvernRemoteClient::cmdKeepAlive] >= 1; }));
  EXPECT_EQ(BorrowOutcome(*FPool, *FOptions, std::chrono::steady_clock::now() + 2s), "lent");
  EXPECT_EQ(FCounts[THalvernRemoteClient::cmdKeepAlive], 1);
}

TEST_F(SessionPoolKeepAlive, EveryIdleSessionIsKeptAliveOverItsConnection) {
  Release();
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    const std::string keep_alive =
        AsText(KeepAliveBytes(Session(static_cast<uint8_t>(connection + 1))));
    EXPECT_TRUE(Eventually([&] {
      return FServer.Loopback().Received(connection).find(keep_alive) != std::string::npos;
    }));
  }
  EXPECT_EQ(FServer.Loopback().ConnectionCount(), 2);
}

// The stop waits for a keep-alive under way, but not for as long as the
// server keeps it waiting: the keep-alive has a deadline of its own, far
// shorter than the exchange time-out.
TEST_F(SessionPoolKeepAlive, StopWaitsForAStalledKeepAliveNoLongerThanItsDeadline) {
  ASSERT_TRUE(Eventually([this] { return FCounts[THalvernRemoteClient::cmdKeepAlive] >= 1; }));
  const auto took = TimeOf([this] { FPool->Stop(Later()); });
  EXPECT_LT(took, 20s) << "the stop waited for the exchange time-out";
  // Both sessions logged off: the one whose keep-alive stalled over a new connection.
  EXPECT_EQ(FCounts[THalvernRemoteClient::cmdLogoff], 2);
}

TEST_F(SessionPoolKeepAlive, AStoppedPoolLendsNothingAndLogsOffWhatComesBack) {
  Release();
  auto lease = FPool->Borrow(*FOptions, Later());
  ASSERT_NE(lease, nullptr);
  FPool->Stop(Later());
  EXPECT_EQ(FCounts[THalvernRemoteClient::cmdLogoff], 1) << "the idle session did not log off";
  EXPECT_EQ(BorrowOutcome(*FPool, *FOptions, Later()), "nothing");
  lease.reset();
  EXPECT_EQ(FCounts[THalvernRemoteClient::cmdLogoff], 2)
      << "the session that came back did not log off at once";
}

// While the server does not answer logoffs, the stop and a reset each wait
// for one deadline, not for one per session.
TEST_F(SessionPoolLogoff, StopLogsTheIdleSessionsOffByItsDeadline) {
  const auto took = TimeOf([this] { FPool->Stop(std::chrono::steady_clock::now() + 200ms); });
  EXPECT_LT(took, 10s) << "each session waited for its own logoff deadline";
  EXPECT_GE(FCounts[THalvernRemoteClient::cmdLogoff], 1);
}

TEST_F(SessionPoolLogoff, AResetLogsTheIdleSessionsOffByOneDeadline) {
  const auto took =
      TimeOf([this] { FPool->Reset(std::make_shared<TFRLInfoServerOptions>(false)); });
  EXPECT_LT(took, 20s) << "each session waited for its own logoff deadline";
  EXPECT_GE(FCounts[THalvernRemoteClient::cmdLogoff], 1);
}

}  // namespace
