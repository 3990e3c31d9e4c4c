// What ferulan-refserver tells the service manager: READY=1 once it has
// read the plans and listens, WATCHDOG=1 from its I/O loop, STOPPING=1,
// caught on a datagram socket that NOTIFY_SOCKET names.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <set>
#include <string>

#include "DemoSchool.h"
#include "support/NotifySocket.h"

namespace {

TEST(RefServerService, ReadyWatchdogAndStoppingReachTheServiceManager) {
  TGatewayFolders folders;
  TNotifySocket manager;
  THostProcessOptions options = RefServerOptions(DemoData(folders));
  options.Environment = {{"NOTIFY_SOCKET", manager.Path()}, {"WATCHDOG_USEC", "200000"}};
  THostProcess server(options);

  // Bounded: the watchdog's messages keep coming.
  const auto give_up = std::chrono::steady_clock::now() + kGuardTime;
  std::multiset<std::string> started;
  while (!(started.count("READY=1") == 1 && started.count("WATCHDOG=1") >= 3) &&
         std::chrono::steady_clock::now() < give_up) {
    const auto message = manager.Receive();
    if (!message) break;
    started.insert(*message);
  }
  EXPECT_EQ(started.count("READY=1"), 1u);
  EXPECT_GE(started.count("WATCHDOG=1"), 3u);

  server.Signal(SIGTERM);
  bool stopping = false;
  while (!stopping && std::chrono::steady_clock::now() < give_up + kGuardTime) {
    const auto message = manager.Receive();
    if (!message) break;
    stopping = *message == "STOPPING=1";
  }
  EXPECT_TRUE(stopping);
  EXPECT_EQ(server.Wait(), 0);
}

TEST(RefServerService, WithoutNotifySocketItServesAndStopsAsBefore) {
  TGatewayFolders folders;
  THostProcessOptions options = RefServerOptions(DemoData(folders));
  options.Environment = {{"WATCHDOG_USEC", "200000"}};
  THostProcess server(options);
  EXPECT_FALSE(ConnectionRefused(server.Address(), server.Port()));
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
