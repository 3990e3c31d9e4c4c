// What the host's admin listener gets from the extension: the metrics page
// and the readiness through the host's write callback, from the server
// object and from the built library's exported entry points, looked up as
// the host looks them up. Not started, neither says anything but "extension
// not started"; a configuration that cannot be loaded is not ready until the
// file is mended; and both may be called from other threads while the
// extension starts and stops.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gateway/ConfiguredGateway.h"
#include "gateway/FRLAdminEntryPoints.h"
#include "gateway/FRLInfoServer.h"
#include "platform/ExtensionAdmin.h"
#include "platform/Isapi.h"
#include "support/CentralServerScript.h"
#include "support/Environment.h"
#include "support/Eventually.h"
#include "support/LoadedGateway.h"
#include "support/MetricSamples.h"
#include "support/MetricsPageParser.h"

namespace {

using namespace central_server;

// What the host's callback was given.
struct TWritten {
  std::string Text;
  int Calls = 0;
};

void Collect(void* context, const char* bytes, uint32_t length) {
  auto* written = static_cast<TWritten*>(context);
  written->Text.append(bytes, length);
  ++written->Calls;
}

// A central server that answers every ping with status 0.
std::unique_ptr<TCentralServer> PingedServer() {
  return std::make_unique<TCentralServer>(std::vector<TScript>{}, TScript{Ping(0)});
}

// The gateway library stays mapped after dlclose: the foundation keeps its
// queue of calls for the main thread for the life of the process, and with
// the library's memory gone LeakSanitizer would take it for a leak.
constexpr int kKeepMapped = RTLD_NODELETE;

class AdminEntryPointsTest : public testing::Test {
 protected:
  void SetUp() override { WriteSitePages(FFolders); }

  TGatewayFolders FFolders;
};

TEST_F(AdminEntryPointsTest, WithoutAServerObjectNothingButNotStarted) {
  TWritten metrics;
  FRLWriteMetrics(nullptr, Collect, &metrics);
  EXPECT_EQ(metrics.Calls, 0);
  TWritten reason;
  EXPECT_EQ(FRLCheckReadiness(nullptr, Collect, &reason), 0);
  EXPECT_EQ(reason.Text, "extension not started");
}

TEST_F(AdminEntryPointsTest, ReadyServerWritesNothingAndCountsTheCheck) {
  const std::unique_ptr<TCentralServer> central = PingedServer();
  WriteGatewayConfiguration(FFolders, central->Port());
  TFRLInfoServer server;
  TWritten reason;
  EXPECT_EQ(FRLCheckReadiness(&server, Collect, &reason), 1);
  EXPECT_EQ(reason.Calls, 0);

  TWritten page;
  FRLWriteMetrics(&server, Collect, &page);
  EXPECT_EQ(page.Text, server.Metrics().Text());
  const std::vector<std::string> parsed = ParsedByPrometheusClient(page.Text);
  EXPECT_EQ(SampleValue(parsed, "ferulan_readiness_checks_total", R"({"result": "ready"})"), 1);
  EXPECT_EQ(SampleValue(parsed, "ferulan_readiness_checks_total", R"({"result": "not_ready"})"), 0);
  // A callback that is not there is not called.
  EXPECT_EQ(FRLCheckReadiness(&server, nullptr, nullptr), 1);
  FRLWriteMetrics(&server, nullptr, nullptr);
}

// A start with a file that cannot be loaded: not ready, for that reason,
// until the administrator mends the file.
TEST_F(AdminEntryPointsTest, ABrokenConfigurationIsNotReadyUntilTheFileIsMended) {
  const std::unique_ptr<TCentralServer> central = PingedServer();
  WriteFileText(FFolders.ConfigurationFile(), "<Preferences><InfoServerConfiguration>");
  TFRLInfoServer server;
  server.Start();
  TWritten reason;
  EXPECT_EQ(FRLCheckReadiness(&server, Collect, &reason), 0);
  EXPECT_EQ(reason.Text, "configuration not loaded");
  EXPECT_EQ(reason.Calls, 1);

  WriteGatewayConfiguration(FFolders, central->Port());
  // Later than the broken file, whatever the file system's time resolution.
  std::filesystem::last_write_time(
      FFolders.ConfigurationFile(),
      std::filesystem::file_time_type::clock::now() + std::chrono::seconds(1));
  EXPECT_TRUE(Eventually([&server] { return FRLCheckReadiness(&server, nullptr, nullptr) == 1; }));
  const std::vector<std::string> parsed = ParsedByPrometheusClient(server.Metrics().Text());
  EXPECT_GE(SampleValue(parsed, "ferulan_readiness_checks_total", R"({"result": "not_ready"})"), 1);
  server.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

// The library's own entry points, found by the names the host looks up:
// silent before GetExtensionVersion and after TerminateExtension, the
// server object's answers in between.
TEST_F(AdminEntryPointsTest, TheLibraryAnswersOnlyBetweenStartAndTermination) {
  const std::unique_ptr<TCentralServer> central = PingedServer();
  WriteGatewayConfiguration(FFolders, central->Port());
  TLoadedGateway gateway(FERULAN_IS_LIBRARY, kKeepMapped);
  const auto expect_not_started = [&gateway] {
    TWritten metrics;
    gateway.WriteMetrics(Collect, &metrics);
    EXPECT_EQ(metrics.Calls, 0);
    TWritten reason;
    EXPECT_EQ(gateway.CheckReadiness(Collect, &reason), 0);
    EXPECT_EQ(reason.Text, "extension not started");
  };
  expect_not_started();

  ASSERT_TRUE(gateway.Start());
  TWritten reason;
  EXPECT_EQ(gateway.CheckReadiness(Collect, &reason), 1);
  EXPECT_EQ(reason.Calls, 0);
  TWritten page;
  gateway.WriteMetrics(Collect, &page);
  const std::vector<std::string> parsed = ParsedByPrometheusClient(page.Text);
  EXPECT_EQ(SampleValue(parsed, "ferulan_readiness_checks_total", R"({"result": "ready"})"), 1);
  EXPECT_EQ(SampleValue(parsed, "ferulan_requests_total", R"({"class": "2xx", "client": "app"})"),
            0);

  EXPECT_EQ(gateway.TerminateExtension(HSE_TERM_MUST_UNLOAD), 1);
  expect_not_started();
}

// A probe that waits for a silent central server when the extension is
// told to stop: TerminateExtension returns, and the probe still gets its
// whole answer from the server object it started with.
TEST_F(AdminEntryPointsTest, AProbeUnderWayWhenTheExtensionStopsGetsItsWholeAnswer) {
  std::promise<void> release;
  TCentralServer silent({}, {WaitFor(release.get_future().share())});
  WriteGatewayConfiguration(FFolders, silent.Port());
  TLoadedGateway gateway(FERULAN_IS_LIBRARY, kKeepMapped);
  ASSERT_TRUE(gateway.Start());
  TWritten reason;
  auto probe =
      std::async(std::launch::async, [&] { return gateway.CheckReadiness(Collect, &reason); });
  EXPECT_TRUE(Eventually([&silent] { return silent.Loopback().ConnectionCount() == 1; }));
  EXPECT_EQ(gateway.TerminateExtension(HSE_TERM_MUST_UNLOAD), 1);
  EXPECT_EQ(probe.get(), 0);
  release.set_value();
  EXPECT_EQ(reason.Text, "no answer within 2 s");
}

// Probes and scrapes on other threads while the extension starts and stops
// again and again: each gets a whole answer, of the server object or of a
// stopped extension. Run under ThreadSanitizer and AddressSanitizer too.
TEST_F(AdminEntryPointsTest, ProbesAndScrapesWhileTheExtensionStartsAndStops) {
  const std::unique_ptr<TCentralServer> central = PingedServer();
  WriteGatewayConfiguration(FFolders, central->Port());
  TLoadedGateway gateway(FERULAN_IS_LIBRARY, kKeepMapped);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> admins;
  for (int t = 0; t < 2; ++t) {
    admins.emplace_back([&] {
      while (!stop.load()) {
        TWritten reason;
        const int32_t ready = gateway.CheckReadiness(Collect, &reason);
        if (ready == 1 ? reason.Calls != 0 : reason.Text != "extension not started") ++wrong;
        TWritten page;
        gateway.WriteMetrics(Collect, &page);
        if (page.Calls != 0 && (!page.Text.starts_with("# HELP ferulan_requests_total") ||
                                !page.Text.ends_with("\n"))) {
          ++wrong;
        }
        ++answered;
      }
    });
  }
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(gateway.Start());
    const int before = answered.load();
    EXPECT_TRUE(Eventually([&] { return answered.load() > before + 2; }));
    EXPECT_EQ(gateway.TerminateExtension(HSE_TERM_MUST_UNLOAD), 1);
  }
  stop = true;
  for (std::thread& admin : admins) admin.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
