// The remote client's bounds: an overall deadline that no exchange may pass
// whatever its own time-out, and a most size of what one answer may hold.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "foundation/HalvernExceptions.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernSockets.h"
#include "remote/HalvernTCPRemoteChannel.h"
#include "support/CentralServerScript.h"

namespace {

using namespace central_server;
using namespace std::chrono_literals;

const TGUID kS1 = Session(1);

class RemoteClientLimitsTest : public testing::Test {
 protected:
  RemoteClientLimitsTest() : FClient(std::make_unique<THalvernRemoteClient>(&FChannel)) {
    FChannel.SetRemoteHost("127.0.0.1");
    FClient->SetVersion("6.0.173");
    FClient->SetUserName("u");
    FClient->SetPassword("p");
    FClient->SetExchangeTimeout(60000);
  }
  void UseServer(TCentralServer& server) { FChannel.SetRemotePort(server.Port()); }

  THalvernTCPRemoteChannel FChannel;
  std::unique_ptr<THalvernRemoteClient> FClient;
};

// The server would answer at once and the exchange's own time-out is a
// minute: only the overall deadline, already passed, ends the login.
TEST_F(RemoteClientLimitsTest, AnExchangeEndsAtThePassedOverallDeadline) {
  TCentralServer server({{Login(kS1)}, {Login(kS1)}});
  UseServer(server);
  FClient->SetDeadline(std::chrono::steady_clock::now() - 1ms);
  try {
    FClient->Login();
    FAIL() << "the login passed its deadline";
  } catch (const EHalvernSocketError& error) {
    EXPECT_EQ(error.ErrorCode(), 10060u);
  }
  FClient->ClearDeadline();
  FClient->Login();
  EXPECT_EQ(FClient->SessionID(), kS1);
  FClient->SetDeadline(std::chrono::steady_clock::now());  // no logoff waits when freed
}

// A server that stalls in the middle of the logoff is left after the
// deadline, not after the minute of the exchange's time-out.
TEST_F(RemoteClientLimitsTest, ALogoffEndsAtTheOverallDeadline) {
  auto release = std::make_shared<std::promise<void>>();
  TCentralServer server({{Login(kS1)}, {WaitFor(release->get_future().share())}});
  UseServer(server);
  FClient->Login();
  FClient->SetDeadline(std::chrono::steady_clock::now() + 300ms);
  auto logoff = std::async(std::launch::async, [this] { FClient->Logoff(); });
  // Generous: the deadline ends the logoff long before.
  const bool returned = logoff.wait_for(30s) == std::future_status::ready;
  release->set_value();
  ASSERT_TRUE(returned) << "the logoff still waits for the server";
  EXPECT_EQ(FClient->SessionID(), kS1) << "a failed logoff keeps the session";
  FClient->SetDeadline(std::chrono::steady_clock::now());  // the logoff when freed
}

TEST_F(RemoteClientLimitsTest, AnAnswerLargerThanTheMostSizeIsRefusedBeforeItIsRead) {
  TCentralServer server(
      {{Login(kS1), CallAnsweredWith(std::string(1000, 'x'))}, {SessionCommand(2, 0)}});
  UseServer(server);
  FClient->SetMaxResponseSize(1000);
  EXPECT_EQ(FClient->MaxResponseSize(), 1000);
  FClient->Request().SetServiceID(4);
  FClient->Request().SetID(5);
  EXPECT_THROW(FClient->Call(), EHalvernReadLimitError);
}

TEST(RemoteClientLimits, TheMostSizeIs64MiBByDefault) {
  THalvernRemoteClient client(nullptr);
  EXPECT_EQ(client.MaxResponseSize(), 64 * 1024 * 1024);
}

}  // namespace
