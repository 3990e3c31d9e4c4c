// The session pool's size from the environment and which configuration it
// lends sessions for; the pool's use of the central server is tested end to
// end (tests/e2e/SessionPoolTest.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "gateway/FRLSessionLease.h"
#include "gateway/FRLSessionPool.h"
#include "options/FRLInfoServerOptions.h"
#include "support/Environment.h"

namespace {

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
  auto lease = pool.Borrow(*FFirst);
  ASSERT_NE(lease, nullptr);
  EXPECT_TRUE(lease->Pooled());
  EXPECT_EQ(pool.Borrow(*FSecond), nullptr);
}

TEST_F(SessionPoolOptions, AResetLendsForTheNewConfigurationOnly) {
  TFRLSessionPool pool(1, FFirst);
  auto before = pool.Borrow(*FFirst);
  ASSERT_NE(before, nullptr);
  pool.Reset(FSecond);
  // The only session is still borrowed, yet the new configuration gets one.
  auto after = pool.Borrow(*FSecond);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(pool.Borrow(*FFirst), nullptr);
  THalvernRemoteClient* new_client = after->Session().Client.get();
  after.reset();
  before.reset();  // of the old configuration: freed, not kept for the next call
  auto again = pool.Borrow(*FSecond);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Session().Client.get(), new_client);
}

TEST_F(SessionPoolOptions, AGivenBackSessionIsLentAgain) {
  TFRLSessionPool pool(1, FFirst);
  THalvernRemoteClient* first_client = nullptr;
  {
    auto lease = pool.Borrow(*FFirst);
    ASSERT_NE(lease, nullptr);
    first_client = lease->Session().Client.get();
  }
  auto lease = pool.Borrow(*FFirst);
  ASSERT_NE(lease, nullptr);
  EXPECT_EQ(lease->Session().Client.get(), first_client);
}

}  // namespace
