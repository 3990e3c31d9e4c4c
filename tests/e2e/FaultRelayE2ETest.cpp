// The whole path with a spoiled link: ferulan-infoserver with the gateway,
// the fault relay, then ferulan-refserver with the demo school. Whatever the
// link does (cut, stall, delay, corrupt, in either direction), every request
// ends within the gateway's deadline with the right page, no program dies,
// and the next request after the fault is served normally.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "e2e/DemoSchool.h"
#include "support/FaultRelay.h"
#include "support/TextHelpers.h"

namespace {

using namespace std::chrono_literals;

// A short exchange deadline stands in for the real minute.
constexpr const char* kExchangeTimeoutSeconds = "2";
const std::string kClassPage = "type=class&name=5a";

// Not ended (a crash would have ended it); a program that has ended is reaped here.
bool StillRunning(const THostProcess& process) {
  return waitpid(process.Pid(), nullptr, WNOHANG) == 0;
}

class FaultRelayE2E : public testing::Test {
 protected:
  void SetUp() override {
    FRefServer = std::make_unique<THostProcess>(RefServerOptions(DemoData(FFolders)));
    FRelay = std::make_unique<TFaultRelay>(FRefServer->Port());
    PrepareDemoSchool(FFolders, FRelay->Port());
    THostProcessOptions host = InfoServerOptions();
    host.Environment.emplace_back("FERULAN_EXCHANGE_TIMEOUT", kExchangeTimeoutSeconds);
    FHost = std::make_unique<THostProcess>(host);
  }

  // The page is served normally: the link itself works.
  void ExpectServedNormally() {
    const THttpAnswer page = Get(*FHost, kClassPage);
    EXPECT_EQ(page.Status, 200);
    EXPECT_TRUE(Contains(page.Body, "Stundenplan Klasse 5a")) << page.Body.substr(0, 200);
  }

  TGatewayFolders FFolders;
  std::unique_ptr<THostProcess> FRefServer;
  std::unique_ptr<TFaultRelay> FRelay;
  std::unique_ptr<THostProcess> FHost;
};

struct TFaultCase {
  const char* Name;
  TRelayFault Fault;
  int Status;  // of the page asked for through the faulty link
};

void PrintTo(const TFaultCase& fault_case, std::ostream* out) {
  *out << fault_case.Name;
}

class FaultRelayE2ECases : public FaultRelayE2E, public testing::WithParamInterface<TFaultCase> {};

TEST_P(FaultRelayE2ECases, TheRequestEndsWithItsPageAndTheNextIsServed) {
  ExpectServedNormally();
  FRelay->SetFault(GetParam().Fault);
  const THttpAnswer faulty = Get(*FHost, kClassPage);
  EXPECT_GE(FRelay->FaultsStruck(), 1) << "the fault never struck";
  EXPECT_EQ(faulty.Status, GetParam().Status) << faulty.Body.substr(0, 300);
  EXPECT_TRUE(Contains(faulty.Body, "<html") || Contains(faulty.Body, "<!DOCTYPE"))
      << "an answer without a page";

  FRelay->SetFault(TRelayFault{});
  ExpectServedNormally();
  EXPECT_TRUE(StillRunning(*FHost));
  EXPECT_TRUE(StillRunning(*FRefServer));
}

const auto kToServer = TRelayDirection::ToServer;
const auto kToClient = TRelayDirection::ToClient;

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultRelayE2ECases,
    testing::Values(
        TFaultCase{"CutBeforeTheLoginReply", {TRelayFaultKind::Cut, kToClient, 0}, 503},
        TFaultCase{"CutInTheLoginRequest", {TRelayFaultKind::Cut, kToServer, 10}, 503},
        TFaultCase{"CutInTheAnswer", {TRelayFaultKind::Cut, kToClient, 400}, 503},
        TFaultCase{"StallBeforeTheLoginReply", {TRelayFaultKind::Stall, kToClient, 0}, 503},
        TFaultCase{"StallInTheAnswer", {TRelayFaultKind::Stall, kToClient, 400}, 503},
        TFaultCase{"StallInTheRequest", {TRelayFaultKind::Stall, kToServer, 40}, 503},
        TFaultCase{"DelayBelowTheDeadline", {TRelayFaultKind::Delay, kToClient, 0, 300ms}, 200},
        TFaultCase{"GarbageStatusOfTheLogin", {TRelayFaultKind::Corrupt, kToClient, 0}, 910},
        TFaultCase{
            "GarbageInTheLoginRequest", {TRelayFaultKind::Corrupt, kToServer, 0, 0ms, 4}, 503}),
    [](const testing::TestParamInfo<TFaultCase>& info) { return std::string(info.param.Name); });

}  // namespace
