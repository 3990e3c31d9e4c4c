// The whole path with a spoiled link: ferulan-infoserver with the gateway,
// the fault relay, then ferulan-refserver with the demo school. Whatever the
// link does (cut, stall, delay, corrupt, in either direction), every request
// ends within the gateway's deadline with the right page, no program dies,
// and the next request after the fault is served normally. With a session
// pool too: a stall costs each of many parallel calls one deadline, a cut
// held connection is replaced, and a restarted server is served again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/DemoSchool.h"
#include "support/FaultRelay.h"
#include "support/TextHelpers.h"

namespace {

using namespace std::chrono_literals;

// A short exchange deadline stands in for the real minute.
constexpr const char* kExchangeTimeoutSeconds = "2";
constexpr auto kExchangeTimeout = 2s;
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
    FHost = std::make_unique<THostProcess>(HostOptions());
  }

  virtual THostProcessOptions HostOptions() const {
    THostProcessOptions host = InfoServerOptions();
    host.Environment.emplace_back("FERULAN_EXCHANGE_TIMEOUT", kExchangeTimeoutSeconds);
    return host;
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

// The same path with a session pool of two: the pooled sessions hold their
// connections through the relay from call to call, and the host runs more
// calls at once than the pool has sessions.
class PooledFaultRelayE2E : public FaultRelayE2E {
 protected:
  static constexpr int kPoolSize = 2;

  THostProcessOptions HostOptions() const override {
    THostProcessOptions host = FaultRelayE2E::HostOptions();
    host.Arguments.insert(host.Arguments.end(), {"--threads", "16"});
    host.Environment.emplace_back("FERULAN_SESSION_POOL", std::to_string(kPoolSize));
    return host;
  }

  struct TTimedAnswer {
    int Status = 0;
    std::chrono::steady_clock::duration Took{};
  };
  // `count` calls of the class page at once, each timed from its own start.
  std::vector<TTimedAnswer> ParallelCalls(int count) {
    std::vector<std::future<TTimedAnswer>> calls;
    for (int call = 0; call < count; ++call) {
      calls.push_back(std::async(std::launch::async, [this] {
        const auto start = std::chrono::steady_clock::now();
        TTimedAnswer answer;
        answer.Status = Get(*FHost, kClassPage).Status;
        answer.Took = std::chrono::steady_clock::now() - start;
        return answer;
      }));
    }
    std::vector<TTimedAnswer> answers;
    for (auto& call : calls) answers.push_back(call.get());
    return answers;
  }
};

// Keeps a program stopped (SIGSTOP) for the life of the object.
class TStoppedProgram {
 public:
  explicit TStoppedProgram(THostProcess& program) : FProgram(program) { FProgram.Signal(SIGSTOP); }
  ~TStoppedProgram() { FProgram.Signal(SIGCONT); }
  TStoppedProgram(const TStoppedProgram&) = delete;
  TStoppedProgram& operator=(const TStoppedProgram&) = delete;

 private:
  THostProcess& FProgram;
};

// Three times as many calls as the pool has sessions, against a link that
// stalls every new connection, or against a central server that has stopped
// while a pooled session holds its connection: each call waits for a session
// only as long as its own deadline allows, so each gets the not-reachable
// page within one exchange time-out, not after the calls before it.
TEST_F(PooledFaultRelayE2E, AStalledServerGivesEveryParallelCallItsPageWithinOneTimeout) {
  for (const bool server_stopped : {false, true}) {
    SCOPED_TRACE(server_stopped ? "the server stopped" : "the link stalls");
    std::vector<TTimedAnswer> answers;
    if (server_stopped) {
      ExpectServedNormally();
      const TStoppedProgram stopped(*FRefServer);
      answers = ParallelCalls(3 * kPoolSize);
    } else {
      FRelay->SetFault({TRelayFaultKind::Stall, TRelayDirection::ToClient, 0});
      answers = ParallelCalls(3 * kPoolSize);
      EXPECT_GE(FRelay->FaultsStruck(), 1) << "the fault never struck";
      FRelay->SetFault(TRelayFault{});
    }
    for (const TTimedAnswer& answer : answers) {
      EXPECT_EQ(answer.Status, 503);
      EXPECT_LT(answer.Took, 2 * kExchangeTimeout)
          << std::chrono::duration_cast<std::chrono::milliseconds>(answer.Took).count() << " ms";
    }
    ExpectServedNormally();
  }
  EXPECT_TRUE(StillRunning(*FHost));
  EXPECT_TRUE(StillRunning(*FRefServer));
}

// The connection a pooled session holds between calls is cut: the next call
// is sent again over a new connection and served.
TEST_F(PooledFaultRelayE2E, ACutConnectionIsReplaced) {
  ExpectServedNormally();
  const int connections = FRelay->ConnectionCount();
  FRelay->CutOpenConnections();
  ExpectServedNormally();
  EXPECT_GT(FRelay->ConnectionCount(), connections);
  ExpectServedNormally();
}

// The central server behind the relay restarts on its port: the pooled
// sessions' connections end with it, and the pool serves again.
TEST_F(PooledFaultRelayE2E, AfterARestartOfTheServerThePoolServesAgain) {
  // The pool's sessions now hold their connections to this server.
  for (const TTimedAnswer& answer : ParallelCalls(kPoolSize)) EXPECT_EQ(answer.Status, 200);
  const uint16_t port = FRefServer->Port();
  EXPECT_EQ(FRefServer->Stop(), 0);
  THostProcessOptions again = RefServerOptions(DemoData(FFolders));
  again.Arguments.insert(again.Arguments.begin(),
                         {"--listen", "127.0.0.1:" + std::to_string(port)});
  FRefServer = std::make_unique<THostProcess>(again);
  for (const TTimedAnswer& answer : ParallelCalls(3 * kPoolSize)) EXPECT_EQ(answer.Status, 200);
  ExpectServedNormally();
}

}  // namespace
