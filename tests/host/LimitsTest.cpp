// The host's bounds as options and the room it keeps in its descriptors.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "host/DescriptorLimit.h"
#include "host/HostOptions.h"

namespace {

TEST(HostLimits, QueueAndConnectionBoundsAreOptions) {
  const THostOptions defaults = ParseHostOptions({});
  EXPECT_EQ(defaults.MaxQueuedCalls, 64u);
  EXPECT_EQ(defaults.MaxConnections, 0u);  // from the descriptor limit at start
  const THostOptions options = ParseHostOptions({"--max-queue", "3", "--max-connections=500"});
  EXPECT_EQ(options.MaxQueuedCalls, 3u);
  EXPECT_EQ(options.MaxConnections, 500u);
  for (const char* bad : {"0", "-1", "many", ""}) {
    EXPECT_THROW(ParseHostOptions({"--max-queue", bad}), EHostUsageError) << bad;
    EXPECT_THROW(ParseHostOptions({"--max-connections", bad}), EHostUsageError) << bad;
  }
}

TEST(HostLimits, DefaultConnectionsLeaveRoomForTheCalls) {
  // 64 threads: two descriptors per call and 64 for the program stay free.
  EXPECT_EQ(DefaultMaxConnections(1024, 64), 1024u - 64u - 128u);
  EXPECT_EQ(DefaultMaxConnections(65536, 16), 65536u - 64u - 32u);
  EXPECT_EQ(DefaultMaxConnections(100, 64), 1u);  // never none
}

TEST(HostLimits, RaisingTheDescriptorLimitReachesTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  const uint64_t soft = RaiseDescriptorLimit();
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, after.rlim_max);
  EXPECT_EQ(soft, after.rlim_cur == RLIM_INFINITY ? UINT32_MAX : after.rlim_cur);
  EXPECT_GE(after.rlim_cur, before.rlim_cur);
}

}  // namespace
