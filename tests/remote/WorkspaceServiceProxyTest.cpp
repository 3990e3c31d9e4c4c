// The workspace service proxy against a scripted central server: the
// requests of service 3 on the wire, a refused store, a change password
// refusal, and polling that brings another client's change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "data/HalvernRemoteWorkspace.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteWorkspaceServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"
#include "support/CentralServerScript.h"
#include "support/Eventually.h"
#include "support/SampleStorage.h"

namespace {

using namespace central_server;
using sample_storage::Binary;
using sample_storage::StreamOf;
using sample_storage::Zipped;

// Session that every scripted login in this file hands out.
const TGUID kS1 = Session(1);

void AddUser(THalvernRemoteWorkspace& workspace, const std::string& name) {
  HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(workspace.Users(), name);
}

class WorkspaceServiceProxyTest : public testing::Test {
 protected:
  // The server copy gets the user "admin", so a loaded workspace has a user to look up.
  WorkspaceServiceProxyTest()
      : FClient(std::make_unique<THalvernRemoteClient>(&FChannel)),
        FProxy(std::make_unique<THalvernRemoteWorkspaceServiceProxy>(FClient.get(), &FWorkspace)) {
    FChannel.SetRemoteHost("127.0.0.1");
    FClient->SetVersion("6.0.173");
    FClient->SetUserName("u");
    FClient->SetPassword("p");
    AddUser(FServerCopy, "admin");
  }
  // Passing true lets the close go through even when a test left unsent edits.
  ~WorkspaceServiceProxyTest() override { FProxy->Close(true); }

  void UseServer(TCentralServer& server) { FChannel.SetRemotePort(server.Port()); }

  // The change log of another client that added the user "ben" to the
  // server's workspace, as the server sends it.
  std::string OthersChange() {
    THalvernRemoteWorkspace other;
    other.LoadFromBinStream(*StreamOf(Binary(FServerCopy)));
    other.ChangeLog().Activate();
    AddUser(other, "ben");
    return Zipped(other.ChangeLog());
  }

  THalvernTCPRemoteChannel FChannel;
  THalvernRemoteWorkspace FWorkspace;
  THalvernRemoteWorkspace FServerCopy;
  std::unique_ptr<THalvernRemoteClient> FClient;
  std::unique_ptr<THalvernRemoteWorkspaceServiceProxy> FProxy;
};

TEST_F(WorkspaceServiceProxyTest, LoadAndChangePasswordOnTheWire) {
  // Connection 0 logs in and answers the load; connection 1 answers the password change with no
  // new login, reusing the session.
  TCentralServer server({{Login(kS1), AnswerBinary(Zipped(FServerCopy))}, {Call({0, 0, nullptr})}});
  UseServer(server);

  FProxy->Load();
  FProxy->ChangePassword("alt", "neu");

  // Laid out like the storage requests: service 3, request id 1 and a value count of 0.
  EXPECT_EQ(
      server.Received(0),
      AsText(Concat(
          {LoginBytes("6.0.173", "u", "p"), CallBytes(kS1), Hex("03 00 01 00 00 00 00 00"), {0}})));
  // Request id 5 with two values, the old and the new password, each written after a 0x12 byte.
  EXPECT_EQ(server.Received(1), AsText(Concat({CallBytes(kS1),
                                               Hex("03 00 05 00 02 00 00 00"),
                                               {0x12},
                                               StringBytes("alt"),
                                               {0x12},
                                               StringBytes("neu"),
                                               {0}})));
  EXPECT_EQ(FProxy->Status(), wsOnline);
  // Looked up in upper case while the user was added as "admin", so the lookup is shown to ignore
  // case.
  ASSERT_NE(FWorkspace.FindUser("ADMIN"), nullptr);
  EXPECT_TRUE(FWorkspace.ChangeLog().Active());
}

// Store is called without a load; the refusal comes back as an exception with the server's message
// and code, and the proxy stays offline with no operation running.
TEST_F(WorkspaceServiceProxyTest, ARefusedStoreOrPasswordChangeRaisesTheServersError) {
  TCentralServer server({{Login(kS1), AnswerError(7, "Nur für Administratoren.")},
                         {AnswerError(8, "Das alte Kennwort stimmt nicht.")}});
  UseServer(server);
  try {
    FProxy->Store();
    ADD_FAILURE() << "stored";
  } catch (const EHalvernRemoteWorkspaceServiceError& e) {
    EXPECT_EQ(std::string(e.what()), "Nur für Administratoren.");
    EXPECT_EQ(e.ErrorCode(), 7);
  }
  EXPECT_EQ(FProxy->Status(), wsOffline);
  EXPECT_EQ(FProxy->Operation(), woNone);
  EXPECT_THROW(FProxy->ChangePassword("x", "y"), EHalvernRemoteWorkspaceServiceError);
}

TEST_F(WorkspaceServiceProxyTest, PollingBringsTheOthersChangeToTheNextSynchronize) {
  const std::string change = OthersChange();
  // The first poll brings the change, later ones nothing new.
  THalvernDataChangeLog nothing;
  // The second argument answers every poll after the scripted connections, so only the first poll
  // brings the change.
  TCentralServer server({{Login(kS1), AnswerBinary(Zipped(FServerCopy))}, {AnswerBinary(change)}},
                        {AnswerBinary(Zipped(nothing))});
  UseServer(server);
  FProxy->SetServerPolling(true);
  FProxy->SetPollingInterval(std::chrono::milliseconds(20));

  FProxy->Load();
  ASSERT_TRUE(Eventually([&] { return FProxy->HasServerChanges(); }));
  // Polling is stopped before Synchronize so that no poll runs alongside it.
  FProxy->SetServerPolling(false);
  std::string message;

  EXPECT_EQ(FProxy->Synchronize(message), wsrNewData);
  EXPECT_NE(FWorkspace.FindUser("ben"), nullptr);
  // Playing back the other client's log adds "ben" without recording anything in the local log.
  EXPECT_TRUE(FWorkspace.ChangeLog().IsEmpty()) << "the playback recorded nothing";
}

// Offline, Synchronize returns wsrNoNewData, clears the message and opens no connection.
TEST_F(WorkspaceServiceProxyTest, OfflineSynchronizeSendsNothing) {
  TCentralServer server({});
  UseServer(server);
  std::string message = "x";
  EXPECT_EQ(FProxy->Synchronize(message), wsrNoNewData);
  EXPECT_EQ(message, "");
  EXPECT_EQ(server.Loopback().ConnectionCount(), 0);
}

// --- polling around an operation that fails ----------------------------------------------

struct TFailureCase {
  const char* Name;
  bool WithOnError;
  // Fails an operation of the online proxy.
  std::function<void(THalvernRemoteWorkspaceServiceProxy& proxy, THalvernRemoteWorkspace& local)>
      Fail;
};

// GoogleTest prints a parameter through PrintTo, so messages show the case name and not the raw
// struct.
void PrintTo(const TFailureCase& c, std::ostream* out) {
  *out << c.Name;
}

class WorkspaceServiceProxyPolling : public WorkspaceServiceProxyTest,
                                     public testing::WithParamInterface<TFailureCase> {};

// The server has another client's change only once the operation has
// failed: it arrives only when polling runs again after the failure.
TEST_P(WorkspaceServiceProxyPolling, GoesOnAfterAnOperationThatFails) {
  const std::string change = OthersChange();
  THalvernDataChangeLog none;
  const std::string nothing = Zipped(none);
  const std::string workspace = Zipped(FServerCopy);
  // Atomic because the answer runs on the server's threads while the test sets and reads these
  // values.
  std::atomic<bool> failed{false};
  std::atomic<int> loads{0};
  const auto answer = [&](const THalvernRemoteRequest& request, THalvernRemoteResponse& response) {
    const auto binary = [&](const std::string& bytes) {
      response.ParamsQueue().PushBinary(StreamOf(bytes).release(), true);
    };
    // Only the first load is answered with the workspace; any later load falls through to the
    // refusal.
    if (request.ID() == THalvernRemoteWorkspaceServiceProxy::ridLoad && loads++ == 0) {
      binary(workspace);
    } else if (request.ID() == THalvernRemoteWorkspaceServiceProxy::ridFetchServerChanges) {
      // Polls get an empty log until the failure is marked, and the other client's change after
      // it.
      binary(failed ? change : nothing);
    } else {
      // Every other request, store included, is refused with code 7 and "Gesperrt.".
      response.SetErrorCode(7);
      response.SetErrorMessage("Gesperrt.");
    }
  };
  // Every connection serves logins and calls until the client ends it, and
  // takes no other command.
  TCentralServer server({}, {ServeCalls(kS1, answer, {})});
  UseServer(server);
  std::string reported;
  // Only the OnError case installs a handler; the failing call then does not throw, and the
  // message arrives here instead.
  if (GetParam().WithOnError) {
    FProxy->OnError = [&](THalvernObject*, const std::exception& e) { reported = e.what(); };
  }
  FProxy->SetPollingInterval(std::chrono::milliseconds(20));
  FProxy->SetServerPolling(true);
  FProxy->Load();
  ASSERT_EQ(FProxy->Status(), wsOnline);

  GetParam().Fail(*FProxy, FWorkspace);
  // Set after the failing call, so HasServerChanges can only turn true through a poll that runs
  // after the failure.
  failed = true;

  // The failure must not take the proxy offline or leave an operation marked as running.
  EXPECT_EQ(FProxy->Status(), wsOnline);
  EXPECT_EQ(FProxy->Operation(), woNone);
  EXPECT_TRUE(Eventually([&] { return FProxy->HasServerChanges(); }))
      << "no poll after the failure";
  EXPECT_EQ(reported, GetParam().WithOnError ? "Gesperrt." : "");
  FProxy->SetServerPolling(false);
  // No request reached the server that ServeCalls does not take.
  EXPECT_EQ(server.Errors(), "");
}

// A second Load and a Store are refused by the answer function; with OnError the refused load does
// not throw; the edit made between BeginWrite and EndWrite is recorded, so Close() refuses.
INSTANTIATE_TEST_SUITE_P(
    WorkspaceServiceProxy, WorkspaceServiceProxyPolling,
    testing::Values(
        TFailureCase{"RefusedLoad", false,
                     [](THalvernRemoteWorkspaceServiceProxy& proxy, THalvernRemoteWorkspace&) {
                       EXPECT_THROW(proxy.Load(), EHalvernRemoteWorkspaceServiceError);
                     }},
        TFailureCase{"RefusedStore", false,
                     [](THalvernRemoteWorkspaceServiceProxy& proxy, THalvernRemoteWorkspace&) {
                       EXPECT_THROW(proxy.Store(), EHalvernRemoteWorkspaceServiceError);
                     }},
        TFailureCase{"RefusedLoadTakenByOnError", true,
                     [](THalvernRemoteWorkspaceServiceProxy& proxy, THalvernRemoteWorkspace&) {
                       EXPECT_NO_THROW(proxy.Load());
                     }},
        TFailureCase{
            "CloseRefusedForUnsentEdits", false,
            [](THalvernRemoteWorkspaceServiceProxy& proxy, THalvernRemoteWorkspace& local) {
              local.BeginWrite();
              AddUser(local, "unsent");
              local.EndWrite();
              EXPECT_FALSE(proxy.Close());
            }}),
    [](const testing::TestParamInfo<TFailureCase>& info) { return info.param.Name; });

}  // namespace
