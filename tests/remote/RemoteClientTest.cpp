// The remote client against a scripted central server on loopback: the
// exact bytes of login, call, logoff, keep-alive and ping, the reactions to
// every status, repeated calls that must carry their values again, the
// log lines, keep-alive, and calls from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernSockets.h"
#include "remote/HalvernTCPRemoteChannel.h"
#include "support/CentralServerScript.h"
#include "support/Eventually.h"

namespace {

using namespace central_server;

// Session(1) and Session(2) give two distinct GUIDs, so a log line or byte list shows which login
// a step used.
const TGUID kS1 = Session(1);
const TGUID kS2 = Session(2);
// The prefix of the log lines written while the client holds no session.
const std::string kNullSession = TGUID{}.ToString();

// Request 4.5 with the LongInt 7 and the String "ab", as the client sends it.
const TBytes kBody = Hex("04 00 05 00 02 00 00 00 08 07 00 00 00 12 02 00 00 00 61 00 62 00");

// Builds exactly what kBody holds: service 4, request 5, and the LongInt 7 and the String "ab".
void FillRequest(THalvernRemoteRequest& request) {
  request.SetServiceID(4);
  request.SetID(5);
  request.ParamsQueue().PushLongInt(7);
  request.ParamsQueue().PushString("ab");
}

// The client's log lines carry the session's GUID text and a space before the text.
std::string Line(const TGUID& session, const std::string& text) {
  return session.ToString() + " " + text;
}

class RemoteClientTest : public testing::Test {
 protected:
  // These credentials are what LoginBytes("6.0.173", "u", "p") expects. The port is set later by
  // UseServer.
  RemoteClientTest() : FClient(std::make_unique<THalvernRemoteClient>(&FChannel)) {
    FChannel.SetRemoteHost("127.0.0.1");
    FClient->SetVersion("6.0.173");
    FClient->SetUserName("u");
    FClient->SetPassword("p");
  }

  // The handlers of a test refer to its locals; freeing the client logs off
  // afterwards, without them.
  ~RemoteClientTest() override {
    // A test that has already freed the client leaves FClient empty, and nothing is left to
    // unhook.
    if (!FClient) return;
    FClient->OnError = nullptr;
    FClient->OnLogin = nullptr;
    FClient->OnProgress = nullptr;
  }

  // The script server listens on a port chosen at run time.
  void UseServer(TCentralServer& server) { FChannel.SetRemotePort(server.Port()); }

  // Logs in through a first call on connection 0 of `server`.
  void CallOnce() {
    FillRequest(FClient->Request());
    FClient->Call();
  }

  // Declared first, so it is built before the channel and the client and destroyed after them, and
  // it still captures the lines the client writes when it is freed.
  TLogCapture FLog;
  THalvernTCPRemoteChannel FChannel;
  // Declared after the channel, so the client, which refers to the channel, is destroyed first and
  // its logoff still has the channel.
  std::unique_ptr<THalvernRemoteClient> FClient;
};

// --- login and call ----------------------------------------------------------------

TEST_F(RemoteClientTest, FirstCallLogsInAndCallsOnOneConnection) {
  // One connection carries the login and then the call.
  TCentralServer server({{Login(kS1), CallAnsweredWith("ok")}});
  UseServer(server);
  FillRequest(FClient->Request());

  FClient->Call();

  // The login, the call header with the new session and the body all went out on connection 0, in
  // that order.
  EXPECT_EQ(server.Received(0),
            AsText(Concat({LoginBytes("6.0.173", "u", "p"), CallBytes(kS1), kBody, {0}})));
  EXPECT_EQ(server.Loopback().ConnectionCount(), 1);
  EXPECT_EQ(server.Errors(), "");
  EXPECT_EQ(FClient->SessionID(), kS1);
  ASSERT_EQ(FClient->Response().ParamsQueue().Size(), 1);
  EXPECT_EQ(FClient->Response().ParamsQueue().PopString(), "ok");
  // The shared request is cleared after the call; the service stays.
  EXPECT_EQ(FClient->Request().ParamsQueue().Size(), 0);
  // The request's ID is reset along with its queue, but the service ID stays for the next call.
  EXPECT_EQ(FClient->Request().ID(), 0);
  // A login without a profile logs that too, and the request line counts the queue's two values.
  EXPECT_EQ(FLog.Lines(), (std::vector<std::string>{
                              Line(kS1, "Login successfull"),
                              Line(kS1, "User profile not available"),
                              Line(kS1, "Request 4.5 with 2 params"),
                              Line(kS1, "Response with 1 params"),
                          }));
}

TEST_F(RemoteClientTest, SecondCallPresentsTheStoredSessionWithoutLogin) {
  // The second call gets its own connection, and no login is scripted for it.
  TCentralServer server({{Login(kS1), CallAnsweredWith("a")}, {CallAnsweredWith("b")}});
  UseServer(server);
  int logins = 0;
  FClient->OnLogin = [&](THalvernObject* sender) {
    EXPECT_EQ(sender, FClient.get());
    ++logins;
  };

  CallOnce();
  THalvernRemoteRequest own;
  FillRequest(own);
  // Call with a request of the caller's own returns a new response instead of using the shared
  // Response.
  std::unique_ptr<THalvernRemoteResponse> response = FClient->Call(own);

  EXPECT_EQ(server.Received(1), AsText(Concat({CallBytes(kS1), kBody, {0}})));
  EXPECT_EQ(response->ParamsQueue().PopString(), "b");
  EXPECT_EQ(own.ParamsQueue().Size(), 0) << "writing empties the request's queue";
  // OnLogin runs for the first call's login only.
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(server.Errors(), "");
}

// FirstAnswer holds the status before the body, the status after it and an optional handler, so
// {4, 0} refuses the session at once and {0, 4} does so after reading the body.
struct TSessionLossCase {
  const char* Name;
  TCallAnswer FirstAnswer;
  // For the early refusal this is the call header only; for the late one it is the header and the
  // body.
  TBytes FirstCall;  // what the client sends for the call the server refuses
};
void PrintTo(const TSessionLossCase& c, std::ostream* os) {
  *os << c.Name;
}

class RemoteClientSessionLoss : public RemoteClientTest,
                                public testing::WithParamInterface<TSessionLossCase> {};

// The client logs in again on the same connection and sends kBody once more, though writing had
// emptied the queue.
TEST_P(RemoteClientSessionLoss, LogsInAgainAndRepeatsTheCallWithItsValues) {
  TCentralServer server(
      {{Login(kS1), Call(GetParam().FirstAnswer), Login(kS2), CallAnsweredWith("ok")}});
  UseServer(server);
  int logins = 0;
  FClient->OnLogin = [&](THalvernObject*) { ++logins; };

  CallOnce();

  EXPECT_EQ(server.Received(0), AsText(Concat({LoginBytes("6.0.173", "u", "p"),
                                               GetParam().FirstCall,
                                               LoginBytes("6.0.173", "u", "p"),
                                               CallBytes(kS2),
                                               kBody,
                                               {0}})));
  EXPECT_EQ(server.Loopback().ConnectionCount(), 1);
  EXPECT_EQ(FClient->SessionID(), kS2);
  EXPECT_EQ(logins, 2);
  EXPECT_EQ(FClient->Response().ParamsQueue().PopString(), "ok");
  const std::vector<std::string> lines = FLog.Lines();
  // When the session is lost, the client clears it before logging, so the line carries the null
  // session.
  EXPECT_NE(std::find(lines.begin(), lines.end(), kNullSession + " Session not available"),
            lines.end());
  // The repeated call is logged once, under the new session.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), Line(kS2, "Request 4.5 with 2 params")), 1);
  EXPECT_EQ(server.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(
    RemoteClient, RemoteClientSessionLoss,
    testing::Values(TSessionLossCase{"BeforeTheBody", {4, 0, nullptr}, CallBytes(kS1)},
                    TSessionLossCase{
                        "AfterTheBody", {0, 4, nullptr}, Concat({CallBytes(kS1), kBody})}),
    [](const testing::TestParamInfo<TSessionLossCase>& info) { return info.param.Name; });

TEST_F(RemoteClientTest, AServerThatNeverKeepsASessionEndsTheCall) {
  TScript script;
  // The script has one more login and refusal pair than kMaxSessionRenewals, so the first attempt
  // and every renewal are refused.
  for (int i = 0; i <= THalvernRemoteClient::kMaxSessionRenewals; ++i) {
    script.push_back(Login(kS1));
    script.push_back(Call({4, 0, nullptr}));
  }
  TCentralServer server({script});
  UseServer(server);
  try {
    CallOnce();
    FAIL() << "no error";
  } catch (const EHalvernRemoteError& e) {
    // After the last renewal, status 4 reaches the caller as this text with the code 4.
    EXPECT_EQ(std::string(e.what()), "Unbekannter Fehler.");
    EXPECT_EQ(e.ErrorCode(), 4);
  }
  // Giving up also forgets the session.
  EXPECT_TRUE(FClient->Disconnected());
  EXPECT_EQ(server.Errors(), "");
}

// Status is the login's answer byte; LogLine is the only log line expected, without a session
// prefix, because none was granted.
struct TRefusalCase {
  const char* Name;
  uint8_t Status;
  const char* Message;
  const char* LogLine;
};
void PrintTo(const TRefusalCase& c, std::ostream* os) {
  *os << c.Name;
}

class RemoteClientLoginRefusal : public RemoteClientTest,
                                 public testing::WithParamInterface<TRefusalCase> {};

TEST_P(RemoteClientLoginRefusal, RaisesWithTheStatusAndSendsNoCall) {
  TCentralServer server({{RefuseLogin(GetParam().Status)}});
  UseServer(server);
  try {
    CallOnce();
    FAIL() << "no error";
  } catch (const EHalvernRemoteError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().Message);
    EXPECT_EQ(e.ErrorCode(), GetParam().Status);
  }
  EXPECT_TRUE(FClient->Disconnected());
  // Only the login bytes arrive: after a refusal no call header follows.
  EXPECT_EQ(server.Received(0), AsText(Concat({LoginBytes("6.0.173", "u", "p"), {0}})));
  EXPECT_EQ(FLog.Lines(), std::vector<std::string>{GetParam().LogLine});
  // The shared request is cleared also after a failure.
  EXPECT_EQ(FClient->Request().ParamsQueue().Size(), 0);
}

// 6 and 7 have their own texts, while 2 and any other status such as 200 share the generic login
// text.
INSTANTIATE_TEST_SUITE_P(
    RemoteClient, RemoteClientLoginRefusal,
    testing::Values(
        TRefusalCase{"ClientTooOld", 6,
                     "Die Client-Version ist nicht kompatibel mit der Server-Version. Bitte "
                     "aktualisieren Sie Ihren Client.",
                     "Client too old. Please update your client."},
        TRefusalCase{"ServerTooOld", 7,
                     "Die Server-Version ist nicht kompatibel mit der Client-Version. Bitte "
                     "aktualisieren Sie Ihren Server.",
                     "Server too old. Please update your server."},
        TRefusalCase{"WrongPassword", 2,
                     "Login konnte nicht erfolgreich ausgeführt werden. Möglicherweise ist der "
                     "Benutzername oder das Kennwort falsch.",
                     "Login not successfull"},
        TRefusalCase{"AnyOtherStatus", 200,
                     "Login konnte nicht erfolgreich ausgeführt werden. Möglicherweise ist der "
                     "Benutzername oder das Kennwort falsch.",
                     "Login not successfull"}),
    [](const testing::TestParamInfo<TRefusalCase>& info) { return info.param.Name; });

struct TCallStatusCase {
  const char* Name;
  TCallAnswer Answer;
  const char* Message;
  uint16_t ErrorCode;
  // Compared with the text after the session prefix.
  const char* LogLine;  // after the request line; "" for none
};
void PrintTo(const TCallStatusCase& c, std::ostream* os) {
  *os << c.Name;
}

class RemoteClientCallStatus : public RemoteClientTest,
                               public testing::WithParamInterface<TCallStatusCase> {};

// Each status is one scripted call on a single connection, with no retry.
TEST_P(RemoteClientCallStatus, RaisesTheProtocolError) {
  TCentralServer server({{Login(kS1), Call(GetParam().Answer)}});
  UseServer(server);
  THalvernRemoteRequest request;
  FillRequest(request);
  try {
    FClient->Call(request);
    FAIL() << "no error";
  } catch (const EHalvernRemoteError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().Message);
    EXPECT_EQ(e.ErrorCode(), GetParam().ErrorCode);
  }
  // A protocol error on the call does not end the login.
  EXPECT_EQ(FClient->SessionID(), kS1) << "the session stays";
  std::vector<std::string> expected = {Line(kS1, "Login successfull"),
                                       Line(kS1, "User profile not available"),
                                       Line(kS1, "Request 4.5 with 2 params")};
  // An empty LogLine means the status writes no line after the request.
  if (*GetParam().LogLine != '\0') expected.push_back(Line(kS1, GetParam().LogLine));
  EXPECT_EQ(FLog.Lines(), expected);
  EXPECT_EQ(server.Errors(), "");
}

// Status 3 means an unknown service in either position and keeps its code. Other statuses, such as
// 9 before the body or 1 after it, give 255 and no log line.
INSTANTIATE_TEST_SUITE_P(
    RemoteClient, RemoteClientCallStatus,
    testing::Values(
        TCallStatusCase{"UnknownServiceFirst",
                        {3, 0, nullptr},
                        "Service wurde nicht gefunden.",
                        3,
                        "Service 4 not available"},
        TCallStatusCase{"UnknownServiceAfterTheBody",
                        {0, 3, nullptr},
                        "Service wurde nicht gefunden.",
                        3,
                        "Service 4 not available"},
        TCallStatusCase{"OtherStatusFirst", {9, 0, nullptr}, "Unbekannter Fehler.", 255, ""},
        TCallStatusCase{
            "OtherStatusAfterTheBody", {0, 1, nullptr}, "Unbekannter Fehler.", 255, ""}),
    [](const testing::TestParamInfo<TCallStatusCase>& info) { return info.param.Name; });

// Both statuses are 0, and the handler puts the error into the response itself.
TEST_F(RemoteClientTest, AServiceErrorIsAResponseNotAnException) {
  TCentralServer server(
      {{Login(kS1), Call({0, 0, [](const THalvernRemoteRequest&, THalvernRemoteResponse& response) {
                            response.SetErrorCode(17);
                            response.SetErrorMessage("m");
                          }})}});
  UseServer(server);
  CallOnce();
  // The error code reaches the caller in the response, and Call does not throw.
  EXPECT_EQ(FClient->Response().ErrorCode(), 17);
  EXPECT_EQ(FClient->Response().ErrorMessage(), "m");
}

// The first login brings a profile, and the call is then refused with 4, which forces a second
// login without one.
TEST_F(RemoteClientTest, ALoginReplyCarriesTheProfileAndOneWithoutItEmptiesOnlyTheTree) {
  THalvernRemoteUserWorkspace profile;
  profile.SetUserName("jdoe");
  profile.SetFirstName("Jane");
  profile.SetAdmin(true);
  auto* folder = new THalvernRemoteUserWorkspaceFolder();
  folder->SetID(Session(9));
  profile.FileSpace().Folders().Add(folder);
  TCentralServer server(
      {{Login(kS1, &profile), Call({4, 0, nullptr}), Login(kS2), CallAnsweredWith("ok")}});
  UseServer(server);
  std::vector<int> folders_at_login;
  FClient->OnLogin = [&](THalvernObject*) {
    folders_at_login.push_back(FClient->UserWorkspace().FileSpace().Folders().Count());
  };

  CallOnce();

  // OnLogin sees one folder after the first login and none after the second.
  EXPECT_EQ(folders_at_login, (std::vector<int>{1, 0}));
  // After the second login the name, first name and admin flag still hold the first profile's
  // values; only the folder tree was emptied.
  EXPECT_EQ(FClient->UserWorkspace().UserName(), "jdoe");
  EXPECT_EQ(FClient->UserWorkspace().FirstName(), "Jane");
  EXPECT_TRUE(FClient->UserWorkspace().IsAdmin());
  const std::vector<std::string> lines = FLog.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), Line(kS1, "User profile available")),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), Line(kS2, "User profile not available")),
            lines.end());
}

TEST_F(RemoteClientTest, AnExplicitLoginRunsOnItsOwnConnectionOnlyWithoutASession) {
  TCentralServer server({{Login(kS1)}});
  UseServer(server);
  // Login opens a connection for itself, without a call.
  FClient->Login();
  FClient->Login();  // a session exists: nothing
  EXPECT_EQ(server.Received(0), AsText(Concat({LoginBytes("6.0.173", "u", "p"), {0}})));
  EXPECT_EQ(FClient->SessionID(), kS1);
  EXPECT_EQ(server.Loopback().ConnectionCount(), 1);
}

// --- errors and retries --------------------------------------------------------------------

// Reads the call and its body, then breaks the connection as a crashed server would.
TStep CallThenCrash() {
  // Accepts the call (command 3) with status 0 after the session GUID, reads the body and aborts
  // without an answer.
  return [](TLoopbackConnection& c) {
    ExpectCommand(c, 3);
    c.Reader().ReadGuid();
    WriteAll(c, [](THalvernWriter& w) { w.WriteByte(0); });
    THalvernRemoteRequest request;
    c.Reader().ReadObjectProperties(request);
    c.Abort();
  };
}

TEST_F(RemoteClientTest, ARetryChosenInOnErrorSendsTheSameValuesAgain) {
  TCentralServer server({{Login(kS1), CallThenCrash()}, {CallAnsweredWith("ok")}});
  UseServer(server);
  int errors = 0;
  // The handler is offered caRaiseException by default, and setting caRetry makes the client
  // repeat the call.
  FClient->OnError = [&](THalvernRemoteClient* sender, const std::exception&,
                         THalvernRemoteClientAction& action) {
    EXPECT_EQ(sender, FClient.get());
    EXPECT_EQ(action, caRaiseException);
    ++errors;
    action = caRetry;
  };

  CallOnce();

  EXPECT_EQ(errors, 1);
  // The retry goes out on a new connection with the same body, though the first write emptied the
  // queue.
  EXPECT_EQ(server.Received(1), AsText(Concat({CallBytes(kS1), kBody, {0}})));
  EXPECT_EQ(FClient->Response().ParamsQueue().PopString(), "ok");
}

TEST_F(RemoteClientTest, WithoutAHandlerATransportErrorReachesTheCallerAfterTheChannelClosed) {
  TCentralServer server({{Login(kS1), CallThenCrash()}});
  UseServer(server);
  THalvernRemoteRequest request;
  FillRequest(request);
  EXPECT_THROW(FClient->Call(request), EHalvernException);
  // The channel is already closed and released when the exception reaches the caller.
  EXPECT_FALSE(FChannel.IsOpen());
  EXPECT_EQ(FChannel.RefCount(), 0);
}

TEST_F(RemoteClientTest, AnExchangeTimeoutEndsACallThatTheServerNeverAnswers) {
  // By default no exchange time-out is set.
  EXPECT_EQ(FClient->ExchangeTimeout(), 0u);
  // Reads everything and never answers.
  TCentralServer server({{[](TLoopbackConnection& c) { c.ReadToEnd(); }}});
  UseServer(server);
  FClient->SetExchangeTimeout(200);
  try {
    CallOnce();
    FAIL() << "no error";
  } catch (const EHalvernSocketError& e) {
    // 10060 is the same code the overall deadline gives.
    EXPECT_EQ(e.ErrorCode(), 10060u);
  }
  EXPECT_FALSE(FChannel.IsOpen());
  // The deadline belonged to that exchange only.
  EXPECT_FALSE(FChannel.ExchangeDeadline().has_value());
}

// --- logoff ---------------------------------------------------------------------------------

struct TLogoffCase {
  // Status is the answer to the logoff command; LogLine is the last log line, without its session
  // prefix.
  const char* Name;
  uint8_t Status;
  const char* LogLine;
};
void PrintTo(const TLogoffCase& c, std::ostream* os) {
  *os << c.Name;
}

class RemoteClientLogoff : public RemoteClientTest,
                           public testing::WithParamInterface<TLogoffCase> {};

// The logoff goes out on a connection of its own, after the call's.
TEST_P(RemoteClientLogoff, SendsTheSessionAndForgetsIt) {
  TCentralServer server(
      {{Login(kS1), CallAnsweredWith("ok")}, {SessionCommand(2, GetParam().Status)}});
  UseServer(server);
  CallOnce();
  FClient->Logoff();
  EXPECT_EQ(server.Received(1), AsText(Concat({LogoffBytes(kS1), {0}})));
  // The session is forgotten whether the server accepts or refuses.
  EXPECT_TRUE(FClient->Disconnected());
  EXPECT_EQ(FLog.Lines().back(), Line(kS1, GetParam().LogLine));
  FClient->Logoff();  // no session: nothing
  // The second logoff opened no connection.
  EXPECT_EQ(server.Loopback().ConnectionCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(RemoteClient, RemoteClientLogoff,
                         testing::Values(TLogoffCase{"Accepted", 0, "Logoff successfull"},
                                         TLogoffCase{"Refused", 1, "Logoff not successfull"}),
                         [](const testing::TestParamInfo<TLogoffCase>& info) {
                           return info.param.Name;
                         });

TEST_F(RemoteClientTest, LogoffAgainstAnUnreachableServerKeepsTheSessionAndDoesNotRaise) {
  auto server = std::make_unique<TCentralServer>(std::vector<TScript>{{Login(kS1)}});
  UseServer(*server);
  FClient->Login();
  // Nobody listens on the port any more.
  server.reset();  // nobody listens on the port any more
  std::vector<uint32_t> codes;
  FClient->OnError = [&](THalvernRemoteClient*, const std::exception& e,
                         THalvernRemoteClientAction&) {
    const auto* socket_error = dynamic_cast<const EHalvernSocketError*>(&e);
    codes.push_back(socket_error != nullptr ? socket_error->ErrorCode() : 0);
  };
  EXPECT_NO_THROW(FClient->Logoff());
  EXPECT_EQ(FClient->SessionID(), kS1);
  // The refused connection reaches OnError once, with the code 10061, and not the caller.
  EXPECT_EQ(codes, std::vector<uint32_t>{10061});
}

TEST_F(RemoteClientTest, FreeingTheClientLogsOff) {
  TCentralServer server({{Login(kS1)}, {SessionCommand(2, 0)}});
  UseServer(server);
  FClient->Login();
  // Freeing the client sends the logoff on a new connection.
  FClient.reset();
  EXPECT_EQ(server.Received(1), AsText(Concat({LogoffBytes(kS1), {0}})));
  EXPECT_EQ(server.Errors(), "");
}

TEST(RemoteClientWithoutChannel, SendsNothingAndAnswersEmpty) {
  THalvernRemoteClient client(nullptr);
  FillRequest(client.Request());
  // Without a channel nothing is sent, but the shared request is still cleared.
  client.Call();
  EXPECT_EQ(client.Response().ParamsQueue().Size(), 0);
  EXPECT_EQ(client.Request().ParamsQueue().Size(), 0);
  THalvernRemoteRequest request;
  FillRequest(request);
  std::unique_ptr<THalvernRemoteResponse> response = client.Call(request);
  // Call with a request of its own still returns a response, which is empty.
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->ParamsQueue().Size(), 0);
  // Login, Logoff, Ping and ForceKeepAlive do nothing without a channel and leave the client
  // without a session.
  client.Login();
  client.Logoff();
  client.Ping();
  client.ForceKeepAlive();
  EXPECT_TRUE(client.Disconnected());
}

// --- ping ---------------------------------------------------------------------------------

TEST_F(RemoteClientTest, PingSendsItsCommandAloneAndRaisesOnRefusal) {
  // Each ping uses its own connection; the second answers 3.
  TCentralServer server({{Ping(0)}, {Ping(3)}});
  UseServer(server);
  FClient->Ping();
  try {
    FClient->Ping();
    FAIL() << "no error";
  } catch (const EHalvernRemoteError& e) {
    EXPECT_EQ(std::string(e.what()), "Ping not successfull");
    EXPECT_EQ(e.ErrorCode(), 3);
  }
  // A ping sends its command alone, with no session and no login.
  EXPECT_EQ(server.Received(0), AsText(Hex("05 00")));
  EXPECT_EQ(server.Received(1), AsText(Hex("05 00")));
  // Ping lines carry no session prefix.
  EXPECT_EQ(FLog.Lines(), (std::vector<std::string>{"Ping successfull", "Ping not successfull"}));
  // Pinging does not log in.
  EXPECT_TRUE(FClient->Disconnected());
}

TEST_F(RemoteClientTest, PingWhileAnotherThreadIsInACallSendsNothing) {
  auto in_call = std::make_shared<std::promise<void>>();
  std::promise<void> release;
  // Signal reports that the call has reached the server, and WaitFor holds it there until release
  // is set.
  TCentralServer server({{Login(kS1), Signal(in_call), WaitFor(release.get_future().share()),
                          CallAnsweredWith("ok")}});
  UseServer(server);
  std::atomic<bool> call_failed{false};
  std::thread caller([&] {
    try {
      CallOnce();
    } catch (const std::exception&) {
      call_failed = true;
    }
  });
  // Waits until the other thread is inside its exchange.
  in_call->get_future().wait();

  // While the call holds the client, ping and keep-alive return without a connection of their own.
  FClient->Ping();
  FClient->ForceKeepAlive();
  // Counted before the release, while the call is still waiting.
  const int connections_during_call = server.Loopback().ConnectionCount();

  release.set_value();
  caller.join();
  EXPECT_FALSE(call_failed);
  EXPECT_EQ(connections_during_call, 1);
  EXPECT_EQ(server.Received(0),
            AsText(Concat({LoginBytes("6.0.173", "u", "p"), CallBytes(kS1), kBody, {0}})));
  EXPECT_EQ(server.Loopback().ConnectionCount(), 1);
}

// --- a held connection -------------------------------------------------------------------

TEST_F(RemoteClientTest, AHeldConnectionCarriesEveryExchangeUntilItIsReleased) {
  TCentralServer server({{Login(kS1), CallAnsweredWith("a"), CallAnsweredWith("b"),
                          SessionCommand(THalvernRemoteClient::cmdKeepAlive, 0),
                          SessionCommand(THalvernRemoteClient::cmdLogoff, 0)}});
  UseServer(server);
  // From here on every exchange, even the keep-alive and the logoff, runs on connection 0.
  FClient->HoldConnection();
  EXPECT_TRUE(FClient->HoldsConnection());
  CallOnce();
  CallOnce();
  // The client's own hold is no other user: the keep-alive goes out.
  FClient->ForceKeepAlive();
  EXPECT_EQ(server.Loopback().ConnectionCount(), 1);
  FClient->Logoff();
  FClient->ReleaseConnection();
  EXPECT_FALSE(FClient->HoldsConnection());
  // Waits for the server to finish connection 0 before its bytes are compared.
  ASSERT_TRUE(server.Loopback().WaitForConnections(1));
  EXPECT_EQ(server.Received(0), AsText(Concat({LoginBytes("6.0.173", "u", "p"),
                                               CallBytes(kS1),
                                               kBody,
                                               CallBytes(kS1),
                                               kBody,
                                               KeepAliveBytes(kS1),
                                               LogoffBytes(kS1),
                                               {0}})));
  EXPECT_EQ(server.Loopback().ConnectionCount(), 1);
  EXPECT_EQ(server.Errors(), "");
}

TEST_F(RemoteClientTest, FreeingAClientThatHoldsItsConnectionLogsOffAndEndsIt) {
  TCentralServer server(
      {{Login(kS1), CallAnsweredWith("a"), SessionCommand(THalvernRemoteClient::cmdLogoff, 0)}});
  UseServer(server);
  // With the hold, the logoff when the client is freed also goes out on connection 0.
  FClient->HoldConnection();
  CallOnce();
  FClient.reset();
  ASSERT_TRUE(server.Loopback().WaitForConnections(1));
  EXPECT_EQ(server.Received(0),
            AsText(Concat(
                {LoginBytes("6.0.173", "u", "p"), CallBytes(kS1), kBody, LogoffBytes(kS1), {0}})));
}

// --- keep-alive -------------------------------------------------------------------------------

TEST_F(RemoteClientTest, KeepAliveSendsTheSessionEveryIntervalUntilTheServerRefuses) {
  // Connections 1 to 3 answer keep-alives, and the third refuses with status 1.
  TCentralServer server({{Login(kS1), CallAnsweredWith("ok")},
                         {SessionCommand(4, 0)},
                         {SessionCommand(4, 0)},
                         {SessionCommand(4, 1)}});
  UseServer(server);
  // 10 ms between keep-alives.
  FClient->SetKeepAliveInterval(10);
  FClient->SetKeepAlive(true);
  EXPECT_TRUE(FClient->KeepAlive());
  // Without a session the timer's ticks send nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(server.Loopback().ConnectionCount(), 0);

  CallOnce();
  // The login connection and the three keep-alives.
  ASSERT_TRUE(server.Loopback().WaitForConnections(4));
  // Waits until the refusal has switched keep-alive off.
  ASSERT_TRUE(Eventually([&] { return !FClient->KeepAlive(); }));
  // Many intervals later no further keep-alive has come.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Still four connections after about 20 intervals: the refused timer no longer sends.
  EXPECT_EQ(server.Loopback().ConnectionCount(), 4);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(server.Received(i), AsText(Concat({KeepAliveBytes(kS1), {0}}))) << i;
  }
  const std::vector<std::string> lines = FLog.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), Line(kS1, "KeepAlive successfull")), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), Line(kS1, "KeepAlive not successfull")), 1);
  EXPECT_EQ(server.Errors(), "");
  // Switching on again after a refusal starts a new timer.
  FClient->SetKeepAliveInterval(60000);
  FClient->SetKeepAlive(true);
  EXPECT_TRUE(FClient->KeepAlive());
  FClient->SetKeepAlive(false);
}

TEST_F(RemoteClientTest, ForceKeepAliveRefusedSwitchesKeepAliveOff) {
  // Status 7 is a refusal too, since only 0 is accepted.
  TCentralServer server({{Login(kS1)}, {SessionCommand(4, 7)}});
  UseServer(server);
  FClient->Login();
  FClient->SetKeepAliveInterval(60000);
  FClient->SetKeepAlive(true);
  // Sends at once, whatever the interval.
  FClient->ForceKeepAlive();
  // The refusal switches keep-alive off as the timer's would.
  EXPECT_FALSE(FClient->KeepAlive());
  EXPECT_EQ(server.Received(1), AsText(Concat({KeepAliveBytes(kS1), {0}})));
}

// --- several threads ------------------------------------------------------------------------

TEST_F(RemoteClientTest, CallsFromSeveralThreadsNeverMixTheirBytes) {
  // The server answers through Serve(kS1) instead of a fixed script per connection.
  TCentralServer server({}, {Serve(kS1)});
  UseServer(server);
  constexpr int kThreads = 4;
  constexpr int kCalls = 20;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        THalvernRemoteRequest request(4);
        // Values are unique per thread and call, because t * 1000 + i never repeats for i below
        // 1000. The string's length, 100 * t, differs per thread, with 0 for thread 0.
        request.ParamsQueue().PushLongInt(t * 1000 + i);
        request.ParamsQueue().PushString(std::string(static_cast<size_t>(100 * t), 'x'));
        try {
          std::unique_ptr<THalvernRemoteResponse> response = FClient->Call(request);
          // An answer carrying another thread's values counts as wrong, just as an exception does.
          if (response->ParamsQueue().PopLongInt() != t * 1000 + i) ++wrong;
          if (response->ParamsQueue().PopString().size() != static_cast<size_t>(100 * t)) ++wrong;
        } catch (const std::exception&) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  // The session did not change while the threads called.
  EXPECT_EQ(FClient->SessionID(), kS1);
  EXPECT_EQ(server.Errors(), "");
}

TEST_F(RemoteClientTest, ProgressIsReportedWhileTheBodyGoesOut) {
  TCentralServer server({{Login(kS1), CallAnsweredWith("ok")}});
  UseServer(server);
  // A String is written as UTF-16, so 10000 chars become 20000 bytes plus its tag and count.
  const std::string long_text(10000, 'z');  // 20000 bytes as UTF-16
  int64_t largest = 0;
  int64_t transferred_of_largest = 0;
  FClient->OnProgress = [&](const void*, int64_t size, int64_t transferred, bool&) {
    // With >=, the last report of the largest size wins, so its transferred value is the final
    // one.
    if (size >= largest) {
      largest = size;
      transferred_of_largest = transferred;
    }
  };
  FClient->Request().SetServiceID(4);
  FClient->Request().ParamsQueue().PushString(long_text);
  FClient->Call();
  EXPECT_GE(largest, 20000);
  // The last report for the body shows it fully sent.
  EXPECT_EQ(transferred_of_largest, largest);
}

TEST_F(RemoteClientTest, AProgressHandlerThatAbortsEndsTheCall) {
  // Accepts the call and then reads until the client gives up, without answering.
  TCentralServer server({{Login(kS1), [](TLoopbackConnection& c) {
                            ExpectCommand(c, 3);
                            c.Reader().ReadGuid();
                            WriteAll(c, [](THalvernWriter& w) { w.WriteByte(0); });
                            c.ReadToEnd();
                          }}});
  UseServer(server);
  // Asking to abort on the first report ends the call with EHalvernStreamAbort.
  FClient->OnProgress = [](const void*, int64_t, int64_t, bool& abort) { abort = true; };
  EXPECT_THROW(CallOnce(), EHalvernStreamAbort);
}

}  // namespace
