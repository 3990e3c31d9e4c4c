// What the host tells the service manager: READY=1, WATCHDOG=1 from its I/O
// loop and STOPPING=1, caught on a datagram socket that NOTIFY_SOCKET names.
#include <csignal>
#include <set>
#include <string>

#include "host/HostProgramFixture.h"
#include "support/NotifySocket.h"

namespace {

// The messages that arrive until `enough` holds for them, none comes for a
// while, or kGuardTime has passed (the watchdog's keep coming).
std::multiset<std::string> MessagesUntil(
    const TNotifySocket& manager,
    const std::function<bool(const std::multiset<std::string>&)>& enough) {
  std::multiset<std::string> messages;
  const auto give_up = std::chrono::steady_clock::now() + kGuardTime;
  while (!enough(messages) && std::chrono::steady_clock::now() < give_up) {
    const auto message = manager.Receive();
    if (!message) break;
    messages.insert(*message);
  }
  return messages;
}

class HostProgramService : public HostProgram {
 protected:
  void StartNotifyingHost(std::vector<std::pair<std::string, std::string>> environment) {
    environment.emplace_back("NOTIFY_SOCKET", FManager.Path());
    environment.emplace_back("FERULAN_TEST_EXTENSION_RECORD", RecordPath());
    FHost = std::make_unique<THostProcess>(THostProcessOptions{
        FERULAN_INFOSERVER_PROGRAM, {"--extension", HOST_TEST_EXTENSION}, environment});
  }

  TNotifySocket FManager;
};

TEST_F(HostProgramService, ReadyWatchdogAndStoppingReachTheServiceManager) {
  // A short watchdog interval: the host feeds it every 0.1 s.
  StartNotifyingHost({{"WATCHDOG_USEC", "200000"}});
  const auto started = MessagesUntil(FManager, [](const std::multiset<std::string>& seen) {
    return seen.count("READY=1") == 1 && seen.count("WATCHDOG=1") >= 3;
  });
  EXPECT_EQ(started.count("READY=1"), 1u);
  EXPECT_GE(started.count("WATCHDOG=1"), 3u);
  // Ready means serving: the extension answers.
  EXPECT_EQ(Call(HttpRequest("GET", "/?echo")).Status, 200);

  FHost->Signal(SIGTERM);
  const auto stopping = MessagesUntil(FManager, [](const std::multiset<std::string>& seen) {
    return seen.count("STOPPING=1") == 1;
  });
  EXPECT_EQ(stopping.count("STOPPING=1"), 1u);
  EXPECT_EQ(FHost->Wait(), 0);
}

TEST_F(HostProgramService, WithoutAWatchdogOnlyReadyAndStoppingArrive) {
  StartNotifyingHost({});
  EXPECT_EQ(FManager.Receive(), "READY=1");
  EXPECT_EQ(Call(HttpRequest("GET", "/?echo")).Status, 200);
  EXPECT_EQ(FHost->Stop(), 0);
  EXPECT_EQ(FManager.Receive(), "STOPPING=1");
  EXPECT_EQ(FManager.ReceiveWaiting(), std::nullopt);
}

}  // namespace
