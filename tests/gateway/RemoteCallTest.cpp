// The gateway's call through the central server, against a scripted server
// on loopback: the value lists of "GetIndexPage" and "GetContentPage", the
// credentials (decoded for the login, raw in the list), CustomCallNB for
// JSON, the answer text, the empty result, each failure with its page, and
// the call's deadline when it waits for a pooled session.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "foundation/HalvernText.h"
#include "gateway/FRLInfoServerRequest.h"
#include "gateway/FRLRemoteCall.h"
#include "gateway/FRLRemoteSession.h"
#include "gateway/FRLSessionLease.h"
#include "gateway/FRLSessionPool.h"
#include "options/FRLInfoServerOptions.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "support/CentralServerScript.h"
#include "support/Environment.h"
#include "support/FakeControlBlock.h"

namespace {

using namespace central_server;
using namespace std::chrono_literals;

const TGUID kSession = Session(1);
const TGUID kFileID = *TGUID::Parse("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
// 13.12.2026, a Sunday, at 10:30.
const TDateTime kNow = 46369.4375;

// Every value of a list, in order, as "kind:value" texts.
std::vector<std::string> Describe(THalvernRemoteParamsQueue& queue, const std::string& kinds) {
  std::vector<std::string> values;
  for (const char kind : kinds) {
    switch (kind) {
      case 's':
        values.push_back("s:" + queue.PopString());
        break;
      case 'b':
        values.push_back("b:" + std::to_string(queue.PopByte()));
        break;
      case 'w':
        values.push_back("w:" + std::to_string(queue.PopWord()));
        break;
      case 'l':
        values.push_back("l:" + std::to_string(queue.PopLongInt()));
        break;
      case 'd':
        values.push_back("d:" + std::to_string(queue.PopDateTime()));
        break;
    }
  }
  EXPECT_EQ(queue.Size(), 0) << "more values than expected";
  return values;
}

TEST(RemoteCallValuesTest, ContentPageListsEveryValueInItsOrder) {
  TFRLInfoServerCallParameters p;
  p.Reset(kFileID, kNow);
  ParseParameters(
      "type=class&name=5a&detail=teacher&items=70000&days=65537&category=c&app=a"
      "&etag=e&username=u1,u2&password=p%201,p2&key=k1,k2&team=t&debug=d&startday=3",
      p, kFileID);
  const auto queue = FRLBuildRemoteCallValues(p, rtContent);
  const std::vector<std::string> expected = {"s:GetContentPage",
                                             "b:1",
                                             "b:4",
                                             "b:5",
                                             "w:4464",
                                             "s:5a",
                                             "d:" + std::to_string(46369.0),
                                             "d:" + std::to_string(0.0),
                                             "l:3",
                                             "w:1",
                                             "w:0",
                                             "s:" + kFileID.ToString(),
                                             "s:c",
                                             "s:a",
                                             "s:e",
                                             "s:u1",
                                             "s:p%201",
                                             "s:k1",
                                             "s:u2",
                                             "s:p2",
                                             "s:k2",
                                             "s:t",
                                             "s:d"};
  EXPECT_EQ(Describe(*queue, "sbbbwsddlwwssssssssssss"), expected);
}

TEST(RemoteCallValuesTest, IndexPageListsEveryValueInItsOrder) {
  TFRLInfoServerCallParameters p;
  p.Reset(kFileID, kNow);
  ParseParameters("type=class&week=-1&username=u", p, kFileID);
  const auto queue = FRLBuildRemoteCallValues(p, rtIndex);
  // The Monday of last week, a week long, and Week -1 as 16 bits.
  const std::vector<std::string> expected = {"s:GetIndexPage",
                                             "b:1",
                                             "b:4",
                                             "d:" + std::to_string(46356.0),
                                             "d:" + std::to_string(46363.0),
                                             "l:-999",
                                             "w:0",
                                             "w:65535",
                                             "s:" + kFileID.ToString(),
                                             "s:",
                                             "s:",
                                             "s:u",
                                             "s:",
                                             "s:",
                                             "s:",
                                             "s:",
                                             "s:",
                                             "s:",
                                             "s:"};
  EXPECT_EQ(Describe(*queue, "sbbddlwwsssssssssss"), expected);
}

class RemoteCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* page : {"login.html", "AuthentificationError.html", "NoConnectionError.html",
                             "ISAPIError.html", "CallParameterError.html"}) {
      WriteFileText(FFolders.File(page), std::string("<html>") + page + ": %MESSAGE%</html>");
    }
  }

  // The configuration of a gateway whose central server listens on `port`.
  std::shared_ptr<TFRLInfoServerOptions> Options(uint16_t port) const {
    auto options = std::make_shared<TFRLInfoServerOptions>(false);
    options->SetServerAddress("127.0.0.1");
    options->SetServerPort(port);
    options->SetUsername("configured-user");
    options->SetPassword("configured-password");
    options->SetFileID(kFileID);
    options->SetSitesPath(FFolders.Path().string());
    return options;
  }

  // One GET call with `query` against a central server on `port`.
  std::string Serve(const std::string& query, uint16_t port) {
    TFakeCall call;
    call.QueryString = query;
    EXTENSION_CONTROL_BLOCK block = call.Block();
    TFRLInfoServerRequest request(block, Options(port));
    EXPECT_EQ(request.ProcessAndRespond(), HSE_STATUS_SUCCESS);
    FErrorType = request.ErrorType();
    FErrorMsg = request.ErrorMsg();
    return call.Written();
  }

  // A call step that keeps the request's identifier, file and values.
  TStep Answer(const std::string& text) {
    return Call(
        {0, 0, [this, text](const THalvernRemoteRequest& request, THalvernRemoteResponse& r) {
           auto& copy = const_cast<THalvernRemoteRequest&>(request);
           FRequestID = copy.ID();
           FFile = copy.ParamsQueue().PopGuid();
           FValues = copy.ParamsQueue().PopQueue();
           THalvernRemoteParamsQueue result;
           if (!text.empty()) result.PushString(text);
           r.ParamsQueue().PushQueue(result);
         }});
  }

  TGatewayFolders FFolders;
  TFRLInfoServerInterfaceErrorType FErrorType = ieNoError;
  std::string FErrorMsg;
  uint16_t FRequestID = 0;
  TGUID FFile;
  std::unique_ptr<THalvernRemoteParamsQueue> FValues;
};

TEST_F(RemoteCallTest, ContentPageIsPassedThroughAndTheClientLogsOff) {
  TCentralServer server(
      {{Login(kSession), Answer("<html>Klasse 5a</html>")}, {SessionCommand(2, 0)}});
  const std::string answer = Serve("type=class&name=5a", server.Port());
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("\r\n\r\n<html>Klasse 5a</html>"), std::string::npos) << answer;
  EXPECT_EQ(FErrorType, ieNoError);
  EXPECT_EQ(FRequestID, THalvernRemoteStorageServiceProxy::ridCustomCall);
  EXPECT_EQ(FFile, kFileID);
  ASSERT_NE(FValues, nullptr);
  EXPECT_EQ(FValues->PopString(), "GetContentPage");
  // The login with the configured credentials, the call, the closing byte;
  // then the logoff over a second connection.
  EXPECT_EQ(server.Received(0).substr(
                0, LoginBytes("6.0.173", "configured-user", "configured-password").size()),
            AsText(LoginBytes("6.0.173", "configured-user", "configured-password")));
  EXPECT_EQ(server.Received(1), AsText(Concat({LogoffBytes(kSession), {0}})));
  EXPECT_EQ(server.Errors(), "");
}

TEST_F(RemoteCallTest, CredentialsOfTheCallAreDecodedForTheLoginAndSentRaw) {
  TCentralServer server({{Login(kSession), Answer("ok")}, {SessionCommand(2, 0)}});
  Serve("type=teacher&name=x&username=J%C3%BCrgen+M&password=a%2Bb", server.Port());
  const std::string login = AsText(LoginBytes("6.0.173", "Jürgen M", "a+b"));
  EXPECT_EQ(server.Received(0).substr(0, login.size()), login);
  ASSERT_NE(FValues, nullptr);
  const std::vector<std::string> values = Describe(*FValues, "sbbbwsddlwwssssssssssss");
  EXPECT_EQ(values[15], "s:J%C3%BCrgen+M");
  EXPECT_EQ(values[16], "s:a%2Bb");
}

TEST_F(RemoteCallTest, JsonCallsGoThroughCustomCallNB) {
  TCentralServer server({{Login(kSession), Answer("{\"lessons\":[]}")}, {SessionCommand(2, 0)}});
  const std::string answer = Serve("type=lessons", server.Port());
  EXPECT_EQ(FRequestID, THalvernRemoteStorageServiceProxy::ridCustomCallNB);
  EXPECT_NE(answer.find("Content-Type: application/json; charset=utf-8"), std::string::npos);
  EXPECT_NE(answer.find("Content-Length: 14\r\n"), std::string::npos) << answer;
}

TEST_F(RemoteCallTest, EmptyResultGivesTheServerDiagnosticPage) {
  TCentralServer server({{Login(kSession), Answer("")}, {SessionCommand(2, 0)}});
  const std::string answer = Serve("type=room&name=R1", server.Port());
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("<title>Ferulan SERVER</title>"), std::string::npos) << answer;
  EXPECT_EQ(FErrorType, ieNoError);
}

TEST_F(RemoteCallTest, DebugParamsShowsTheLoginUserAndConnectsNowhere) {
  TCentralServer server({});
  const std::string answer = Serve("type=class&debug=params", server.Port());
  EXPECT_NE(answer.find("Username: configured-user <br>"), std::string::npos) << answer;
  EXPECT_EQ(server.Loopback().ConnectionCount(), 0);
}

// The remote call only prepares the answer in the request it is given;
// writing it is the caller's last step.
TEST_F(RemoteCallTest, AnswerGoesIntoTheRequestUnwritten) {
  TCentralServer server(
      {{Login(kSession), Answer("<html>Klasse 5a</html>")}, {SessionCommand(2, 0)}});
  TFakeCall call;
  EXTENSION_CONTROL_BLOCK block = call.Block();
  TFRLInfoServerRequest request(block, Options(server.Port()));
  TFRLInfoServerCallParameters params;
  params.Reset(kFileID, kNow);
  ParseParameters("type=class&name=5a", params, kFileID);

  FRLAnswerFromCentralServer(request, params, rtContent);

  EXPECT_EQ(request.HTTPContent(), "<html>Klasse 5a</html>");
  EXPECT_EQ(request.HTTPCode(), "");
  EXPECT_EQ(request.ErrorType(), ieNoError);
  EXPECT_TRUE(call.Writes.empty());
  ASSERT_NE(FValues, nullptr);
  EXPECT_EQ(FValues->PopString(), "GetContentPage");
}

TEST_F(RemoteCallTest, FailureGoesIntoTheRequestUnwritten) {
  TFakeCall call;
  EXTENSION_CONTROL_BLOCK block = call.Block();
  TFRLInfoServerRequest request(block, Options(ClosedLoopbackPort()));
  TFRLInfoServerCallParameters params;
  params.Reset(kFileID, kNow);

  FRLAnswerFromCentralServer(request, params, rtIndex);

  EXPECT_EQ(request.ErrorType(), ieNotReachable);
  EXPECT_FALSE(request.ErrorMsg().empty());
  EXPECT_EQ(request.HTTPCode(), "503 Service unavailable");
  EXPECT_EQ(request.HTTPContent(),
            "<html>NoConnectionError.html: " + HtmlEscaped(request.ErrorMsg()) + "</html>");
  EXPECT_TRUE(call.Writes.empty());
}

struct TFailureCase {
  const char* Name;
  std::vector<TScript> Scripts;  // empty: no server at all
  TFRLInfoServerInterfaceErrorType ErrorType;
  const char* StatusLine;
  const char* Page;
};

TEST_F(RemoteCallTest, FailuresAnswerWithTheirErrorPages) {
  const TStep storage_error =
      Call({0, 0, [](const THalvernRemoteRequest&, THalvernRemoteResponse& r) {
              r.SetErrorCode(17);
              r.SetErrorMessage("Plan gesperrt");
            }});
  const TFailureCase cases[] = {
      {"no server",
       {},
       ieNotReachable,
       "HTTP/1.1 503 Service unavailable",
       "NoConnectionError.html: "},
      {"error of the call",
       {{Login(kSession), storage_error}, {SessionCommand(2, 0)}},
       ieLoginError,
       "HTTP/1.1 401 Unauthorized",
       "AuthentificationError.html: Plan gesperrt"},
      {"login refused",
       {{RefuseLogin(1)}},
       ieOther,
       "HTTP/1.1 910 FerulanIS Wrong Username/password",
       "ISAPIError.html: "},
  };
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    uint16_t port;
    std::unique_ptr<TCentralServer> server;
    if (c.Scripts.empty()) {
      port = ClosedLoopbackPort();
    } else {
      server = std::make_unique<TCentralServer>(c.Scripts);
      port = server->Port();
    }
    const std::string answer = Serve("type=class&name=5a&content=json", port);
    EXPECT_EQ(FErrorType, c.ErrorType);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.StatusLine);
    // Errors are HTML whatever the format asked for.
    EXPECT_NE(answer.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(answer.find(c.Page), std::string::npos) << answer;
    EXPECT_FALSE(FErrorMsg.empty());
  }
}

// A server that closes the connection in the middle of its answer broke the
// connection: the not-reachable page, not the page about a wrong password.
TEST_F(RemoteCallTest, ServerThatClosesInTheMiddleOfTheAnswerEndsAsNotReachable) {
  TCentralServer server(
      {{Login(kSession), CallCutShort(std::string(1000, 'x'))}, {SessionCommand(2, 0)}});
  const std::string answer = Serve("type=class&name=5a", server.Port());
  EXPECT_EQ(FErrorType, ieNotReachable);
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 503 Service unavailable");
}

TEST_F(RemoteCallTest, ServerThatStallsEndsAsNotReachable) {
  const uint32_t saved = FRLExchangeTimeout();
  FRLSetExchangeTimeout(300);
  auto release = std::make_shared<std::promise<void>>();
  {
    TCentralServer server({{WaitFor(release->get_future().share())}});
    const std::string answer = Serve("type=class&name=5a", server.Port());
    release->set_value();
    EXPECT_EQ(FErrorType, ieNotReachable);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 503 Service unavailable");
  }
  FRLSetExchangeTimeout(saved);
}

// A call answered with a result String that announces 2^31 - 1 code units
// and sends none of them; the connection stays open until `release`.
TStep CallAnsweredWithAHugeString(std::shared_future<void> release) {
  return [release](TLoopbackConnection& c) {
    c.Reader().ReadByte();
    c.Reader().ReadGuid();
    c.Write(std::string(1, '\0'));
    THalvernRemoteRequest request;
    c.Reader().ReadObjectProperties(request);
    THalvernRemoteResponse response;
    PutCustomCallResult(response, "MARKER");
    const std::string whole =
        AsText(WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&response); }));
    const std::string marker = AsText(StringBytes("MARKER"));
    // Everything before the String, then its count turned huge.
    c.Write(std::string(1, '\0') + whole.substr(0, whole.find(marker)) + "\xFF\xFF\xFF\x7F");
    release.wait();
  };
}

// The gateway does not wait for (or make room for) an answer beyond its
// bound: the not-reachable page at once, with the bound's reason.
TEST_F(RemoteCallTest, AnAnswerBeyondTheResponseSizeCapEndsAsNotReachable) {
  const uint32_t saved = FRLExchangeTimeout();
  FRLSetExchangeTimeout(20000);
  auto release = std::make_shared<std::promise<void>>();
  {
    TCentralServer server(
        {{Login(kSession), CallAnsweredWithAHugeString(release->get_future().share())},
         {SessionCommand(2, 0)}});
    const std::string answer = Serve("type=class&name=5a", server.Port());
    release->set_value();
    EXPECT_EQ(FErrorType, ieNotReachable);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 503 Service unavailable");
    EXPECT_NE(FErrorMsg.find("überschreiten die erlaubte Größe"), std::string::npos) << FErrorMsg;
  }
  FRLSetExchangeTimeout(saved);
}

// Freeing a session logs off with a short deadline of its own: a central
// server that stalls in the logoff does not hold the freeing thread for the
// minute of an exchange.
TEST_F(RemoteCallTest, TheLogoffOfAFreedSessionEndsAtItsShortDeadline) {
  const uint32_t saved = FRLExchangeTimeout();
  FRLSetExchangeTimeout(60000);
  auto release = std::make_shared<std::promise<void>>();
  {
    TCentralServer server({{Login(kSession)}, {WaitFor(release->get_future().share())}});
    auto session = std::make_unique<TFRLRemoteSession>(*Options(server.Port()), "u", "p");
    session->Client->Login();
    auto freed = std::async(std::launch::async, [&session] { session.reset(); });
    // Generous: the logoff gives up after kFRLLogoffDeadline.
    const bool returned = freed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release->set_value();
    ASSERT_TRUE(returned) << "freeing the session still waits for the logoff";
  }
  FRLSetExchangeTimeout(saved);
}

// Calls through a session pool of one session, which the test may hold
// itself; every exchange with the central server may take 3 s unless the
// test says otherwise.
class SessionPoolCallTest : public RemoteCallTest {
 protected:
  static constexpr auto kExchangeTimeout = std::chrono::seconds(3);

  void SetUp() override {
    RemoteCallTest::SetUp();
    FSavedTimeout = FRLExchangeTimeout();
    FRLSetExchangeTimeout(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kExchangeTimeout).count()));
  }
  void TearDown() override { FRLSetExchangeTimeout(FSavedTimeout); }

  // A call of `query` through `pool`, which serves `options`, started now on
  // a thread of its own; it gives the answer and its duration.
  struct TPooledAnswer {
    std::string Written;
    TFRLInfoServerInterfaceErrorType ErrorType = ieNoError;
    std::chrono::steady_clock::duration Took{};
  };
  std::future<TPooledAnswer> StartPooledCall(TFRLSessionPool& pool,
                                             std::shared_ptr<const TFRLInfoServerOptions> options) {
    return std::async(std::launch::async, [&pool, options] {
      const auto start = std::chrono::steady_clock::now();
      TFakeCall call;
      call.QueryString = "type=class&name=5a";
      EXTENSION_CONTROL_BLOCK block = call.Block();
      TPooledAnswer answer;
      {
        TFRLInfoServerRequest request(block, options);
        request.SetRemoteSessions(&pool, nullptr);
        request.ProcessAndRespond();
        answer.ErrorType = request.ErrorType();
      }
      answer.Written = call.Written();
      answer.Took = std::chrono::steady_clock::now() - start;
      return answer;
    });
  }

  uint32_t FSavedTimeout = 0;
};

// While the test holds the only session, the call waits for it only until
// its deadline, and then gets the not-reachable page.
TEST_F(SessionPoolCallTest, ACallThatFindsNoFreeSessionGetsTheNotReachablePage) {
  FRLSetExchangeTimeout(500);
  std::shared_ptr<const TFRLInfoServerOptions> options = Options(ClosedLoopbackPort());
  TFRLSessionPool pool(1, options);
  auto held = pool.Borrow(*options, std::chrono::steady_clock::now() + 60s);
  std::future<TPooledAnswer> call = StartPooledCall(pool, options);
  const bool ended = call.wait_for(30s) == std::future_status::ready;
  held.reset();  // lets a call go that waits past its deadline
  ASSERT_TRUE(ended) << "the call waited for a session past its deadline";
  const TPooledAnswer answer = call.get();
  EXPECT_EQ(answer.ErrorType, ieNotReachable);
  EXPECT_EQ(answer.Written.substr(0, answer.Written.find("\r\n")),
            "HTTP/1.1 503 Service unavailable");
  EXPECT_NE(answer.Written.find("Connection timed out"), std::string::npos) << answer.Written;
}

// The deadline runs from the call's start: a call that waited two thirds of
// it for a session has one third left for a server that stalls, not a whole
// exchange time-out more.
TEST_F(SessionPoolCallTest, TheWaitForASessionCountsAgainstTheCallsDeadline) {
  auto release = std::make_shared<std::promise<void>>();
  TCentralServer server({}, {WaitFor(release->get_future().share())});
  std::shared_ptr<const TFRLInfoServerOptions> options = Options(server.Port());
  TPooledAnswer answer;
  {
    TFRLSessionPool pool(1, options);
    auto held = pool.Borrow(*options, std::chrono::steady_clock::now() + 60s);
    std::future<TPooledAnswer> call = StartPooledCall(pool, options);
    std::this_thread::sleep_for(kExchangeTimeout * 2 / 3);
    held.reset();
    const bool ended = call.wait_for(30s) == std::future_status::ready;
    release->set_value();
    ASSERT_TRUE(ended);
    answer = call.get();
  }
  EXPECT_EQ(answer.ErrorType, ieNotReachable);
  EXPECT_EQ(answer.Written.substr(0, answer.Written.find("\r\n")),
            "HTTP/1.1 503 Service unavailable");
  // Half-way between the deadline and one exchange time-out after the
  // session came back.
  EXPECT_LT(answer.Took, kExchangeTimeout * 4 / 3);
  EXPECT_GE(answer.Took, kExchangeTimeout * 2 / 3);
}

}  // namespace
