// The reference server on loopback, driven by the project's own remote
// client and storage service proxy, and by raw sockets where a client
// misbehaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernStreamWriter.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernSocketStreaming.h"
#include "remote/HalvernTCPRemoteChannel.h"
#include "server/RefRawConnection.h"
#include "server/RefServer.h"
#include "support/ByteHelpers.h"
#include "support/Eventually.h"

namespace {

constexpr const char* kClientVersion = "6.0.173";
// The single plan document. Every custom call names it, and the fake page service records it as
// FileID.
const TGUID kPlanFile = *TGUID::Parse("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");

// One custom call as the page service saw it.
struct TSeenCall {
  TGUID FileID;
  std::vector<std::string> Values;
  // True for call 6 (CustomCallNB), false for call 5 (CustomCall).
  bool Json = false;
};

// Answers "<json?>|<values joined by ;>", or raises what the test asks for.
class TFakePageService : public TRefPageService {
 public:
  // Drains the whole queue, recording simple values by their text and anything else as "<object>".
  // The call is recorded before BeforeAnswer and before any refusal or failure, so refused calls
  // are counted too. For example, the values GetIndexPage, de, html with json false give
  // "html|GetIndexPage;de;html;".
  std::string Answer(const TGUID& file_id, THalvernRemoteParamsQueue& values, bool json) override {
    TSeenCall call{file_id, {}, json};
    while (values.Size() > 0) {
      const std::unique_ptr<THalvernType> value = values.PopAbstract();
      const auto* simple = dynamic_cast<const THalvernSimpleType*>(value.get());
      call.Values.push_back(simple != nullptr ? simple->AsString() : "<object>");
    }
    {
      // Server workers call Answer concurrently, so FCalls is appended only under the lock.
      std::lock_guard guard(FLock);
      FCalls.push_back(call);
    }
    // This runs outside the lock, so a call held here does not stop other workers from recording
    // theirs.
    if (BeforeAnswer && !call.Values.empty()) BeforeAnswer(call.Values.front());
    // A refusal takes precedence over FFailure when both are set.
    if (FRefusal) throw ERefServiceError(FRefusal->first, FRefusal->second);
    if (FFailure) throw std::runtime_error("plan file damaged");
    std::string page = json ? "json|" : "html|";
    for (const std::string& value : call.Values) page += value + ";";
    return page;
  }

  // Returns a copy, so the caller can inspect it while workers keep appending.
  std::vector<TSeenCall> Calls() {
    std::lock_guard guard(FLock);
    return FCalls;
  }

  // When set, every call throws ERefServiceError with this code and message, which should reach
  // the client unchanged.
  std::optional<std::pair<uint16_t, std::string>> FRefusal;
  // When true, every call throws a plain runtime_error, standing for an internal fault.
  bool FFailure = false;
  // Runs with the first value of every call before it is answered; set
  // before the server starts. A test may hold a call there.
  std::function<void(const std::string& first_value)> BeforeAnswer;

 private:
  std::mutex FLock;
  std::vector<TSeenCall> FCalls;
};

// A client as the gateway builds one: its own channel, client and proxy.
struct TTestClient {
  // Channel, Client and Proxy are declared in that order, so each is built before the member that
  // takes its address. Nothing connects here: the first call, or an explicit Login, logs in.
  TTestClient(uint16_t port, const std::string& user, const std::string& password,
              const std::string& version = kClientVersion)
      : Client(&Channel), Proxy(&Client, nullptr) {
    Channel.SetRemoteHost("127.0.0.1");
    Channel.SetRemotePort(port);
    Client.SetVersion(version);
    Client.SetUserName(user);
    Client.SetPassword(password);
  }

  // A custom call (5, or 6 when `json`) with the values given; the one
  // result String.
  std::string Page(const std::vector<std::string>& values, bool json = false) {
    // Call 6 goes through CustomCallNB and call 5 through CustomCall. Any result other than
    // exactly one value throws, so a test cannot mistake an empty answer for a page.
    THalvernRemoteParamsQueue params;
    for (const std::string& value : values) params.PushString(value);
    auto result =
        json ? Proxy.CustomCallNB(kPlanFile, params) : Proxy.CustomCall(kPlanFile, params);
    if (!result || result->Size() != 1) throw std::runtime_error("not one result value");
    return result->PopString();
  }

  THalvernTCPRemoteChannel Channel;
  THalvernRemoteClient Client;
  THalvernRemoteStorageServiceProxy Proxy;
};

class RefServerProtocolTest : public testing::Test {
 protected:
  // Ten minutes of fake time. Tests cross it with Advance rather than by waiting.
  static constexpr auto kSessionTimeout = std::chrono::seconds(600);

  // Two users with salted hashes, guest logins allowed, and one folder holding kPlanFile.
  // TRefServer is built from FUsers only in StartServer, so a test can change FUsers before
  // starting it.
  void SetUp() override {
    TRefUser lehrer;
    lehrer.Name = "lehrer";
    lehrer.PasswordHash = HashRefPassword("demo");
    lehrer.FirstName = "Lena";
    FUsers.AddUser(lehrer);
    TRefUser admin;
    admin.Name = "admin";
    admin.PasswordHash = HashRefPassword("root");
    admin.Admin = true;
    FUsers.AddUser(admin);
    FUsers.SetGuestAllowed(true);
    FUsers.SetFolderName("Demo-Schule");
    FUsers.AddDocument(TRefDocument{kPlanFile, "Demo-Plan", "Stundenplan"});
  }

  // The defaults are four workers, a minute to finish a message once it has begun, and ten seconds
  // of idleness between exchanges. Sessions read time through Clock, while the 300 ms tests below
  // end clients without any Advance, so those deadlines do not wait on FNow.
  void StartServer(int threads = 4,
                   std::chrono::milliseconds read_timeout = std::chrono::milliseconds(60000),
                   std::chrono::milliseconds idle_timeout = std::chrono::milliseconds(10000)) {
    TRefServerConfig config;
    config.ListenPort = 0;
    config.Threads = threads;
    config.SessionTimeout = kSessionTimeout;
    config.ReadTimeOut = read_timeout;
    config.IdleTimeOut = idle_timeout;
    config.Clock = [this] { return std::chrono::steady_clock::time_point(FNow.load()); };
    FServer = std::make_unique<TRefServer>(config, FUsers, FPages);
    FServer->Start();
  }

  uint16_t Port() const { return FServer->LocalPort(); }
  // Moves the fake time that the server's Clock returns, so session expiry follows Advance calls
  // only.
  void Advance(std::chrono::seconds by) { FNow = FNow.load() + by; }

  TRefUsers FUsers;
  TFakePageService FPages;
  // Atomic because server workers read it through Clock while the test thread advances it.
  std::atomic<std::chrono::steady_clock::duration> FNow{std::chrono::hours(1)};
  std::unique_ptr<TRefServer> FServer;
};

// --- login -------------------------------------------------------------------------------

struct TLoginCase {
  const char* Name;
  std::string User;
  std::string Password;
  std::string Version;
  // A non-zero value is the ErrorCode the client's exception must carry.
  uint16_t ExpectedError;  // 0: logged in
  std::string ExpectedMessage;
};

// The one message for every refusal of name or password, compared byte for byte with what the
// client receives.
const std::string kLoginRefused =
    "Login konnte nicht erfolgreich ausgeführt werden. Möglicherweise ist der Benutzername "
    "oder das Kennwort falsch.";

class RefServerLoginTest : public RefServerProtocolTest,
                           public testing::WithParamInterface<TLoginCase> {};

// A success leaves exactly one session. A refusal leaves the client disconnected and no session
// open.
TEST_P(RefServerLoginTest, AnswersTheLogin) {
  StartServer();
  const TLoginCase& c = GetParam();
  TTestClient client(Port(), c.User, c.Password, c.Version);
  if (c.ExpectedError == 0) {
    client.Client.Login();
    EXPECT_TRUE(client.Client.Connected());
    EXPECT_EQ(FServer->Sessions().Count(), 1u);
    return;
  }
  try {
    client.Client.Login();
    FAIL() << "login accepted";
  } catch (const EHalvernRemoteError& error) {
    EXPECT_EQ(error.ErrorCode(), c.ExpectedError);
    EXPECT_EQ(std::string(error.what()), c.ExpectedMessage);
  }
  EXPECT_TRUE(client.Client.Disconnected());
  EXPECT_EQ(FServer->Sessions().Count(), 0u);
}

// A wrong password, another user's password, an unknown user and a guest with a password all give
// code 1 with the same message, so the answer does not show which part was wrong. A too old or
// unreadable version gives 6 and a newer one 7. Each case is named after its Name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefServerLoginTest,
    testing::Values(
        TLoginCase{"GoodPassword", "lehrer", "demo", kClientVersion, 0, ""},
        TLoginCase{"Guest", "", "", kClientVersion, 0, ""},
        TLoginCase{"WrongPassword", "lehrer", "falsch", kClientVersion, 1, kLoginRefused},
        TLoginCase{"OtherUsersPassword", "lehrer", "root", kClientVersion, 1, kLoginRefused},
        TLoginCase{"UnknownUser", "niemand", "demo", kClientVersion, 1, kLoginRefused},
        TLoginCase{"GuestWithPassword", "", "demo", kClientVersion, 1, kLoginRefused},
        TLoginCase{"OldClient", "lehrer", "demo", "5.9.100", 6,
                   "Die Client-Version ist nicht kompatibel mit der Server-Version. Bitte "
                   "aktualisieren Sie Ihren Client."},
        TLoginCase{"UnreadableVersion", "lehrer", "demo", "sechs", 6,
                   "Die Client-Version ist nicht kompatibel mit der Server-Version. Bitte "
                   "aktualisieren Sie Ihren Client."},
        TLoginCase{"NewerClient", "lehrer", "demo", "7.0.0", 7,
                   "Die Server-Version ist nicht kompatibel mit der Client-Version. Bitte "
                   "aktualisieren Sie Ihren Server."}),
    [](const testing::TestParamInfo<TLoginCase>& info) { return std::string(info.param.Name); });

// The guest is refused with the same code 1 as a bad password.
TEST_F(RefServerProtocolTest, GuestIsRefusedWhenTheUsersDoNotAllowIt) {
  FUsers.SetGuestAllowed(false);
  StartServer();
  TTestClient client(Port(), "", "");
  try {
    client.Client.Login();
    FAIL() << "guest accepted";
  } catch (const EHalvernRemoteError& error) {
    EXPECT_EQ(error.ErrorCode(), 1);
  }
}

// The client's user workspace is filled from the server's profile: the name, the folder from
// SetFolderName and the document found by its id. A second client shows the admin flag arriving as
// well.
TEST_F(RefServerProtocolTest, ProfileArrivesInTheClientsUserWorkspace) {
  StartServer();
  TTestClient client(Port(), "lehrer", "demo");
  client.Client.Login();
  THalvernRemoteUserWorkspace& profile = client.Client.UserWorkspace();
  EXPECT_EQ(profile.UserName(), "lehrer");
  EXPECT_EQ(profile.FirstName(), "Lena");
  EXPECT_FALSE(profile.Admin());
  ASSERT_EQ(profile.FileSpace().Folders().Count(), 1);
  EXPECT_EQ(profile.FileSpace().Folders().Item(0)->Name(), "Demo-Schule");
  const auto* document = profile.FileSpace().FindDocument(kPlanFile);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->Name(), "Demo-Plan");

  TTestClient admin(Port(), "admin", "root");
  admin.Client.Login();
  EXPECT_TRUE(admin.Client.UserWorkspace().IsAdmin());
}

// --- custom calls ------------------------------------------------------------------------

TEST_F(RefServerProtocolTest, CustomCallsReachThePageServiceAndTheAnswerComesBack) {
  StartServer();
  TTestClient client(Port(), "lehrer", "demo");
  // The same client makes call 5 and then call 6, each echoing its values.
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "call 6" : "call 5");
    const std::string page = client.Page({"GetIndexPage", "de", json ? "json" : "html"}, json);
    EXPECT_EQ(page, std::string(json ? "json|" : "html|") + "GetIndexPage;de;" +
                        (json ? "json;" : "html;"));
    // back() is the call just made, because this client's calls come one after the other.
    const TSeenCall seen = FPages.Calls().back();
    EXPECT_EQ(seen.FileID, kPlanFile);
    EXPECT_EQ(seen.Json, json);
    EXPECT_EQ(seen.Values,
              (std::vector<std::string>{"GetIndexPage", "de", json ? "json" : "html"}));
  }
  EXPECT_EQ(FPages.Calls().size(), 2u);
  // Both calls ran in the session of the first login.
  EXPECT_EQ(FServer->Sessions().Count(), 1u);
}

TEST_F(RefServerProtocolTest, ServiceRefusalBecomesAStorageServiceError) {
  // Code 17 and its message must reach the client unchanged, inside an
  // EHalvernRemoteStorageServiceError.
  FPages.FRefusal = std::make_pair(uint16_t{17}, std::string("Plan nicht gefunden"));
  StartServer();
  TTestClient client(Port(), "lehrer", "demo");
  try {
    client.Page({"GetContentPage"});
    FAIL() << "no error";
  } catch (const EHalvernRemoteStorageServiceError& error) {
    EXPECT_EQ(error.ErrorCode(), 17);
    EXPECT_EQ(std::string(error.what()), "Plan nicht gefunden");
  }
  // The connection and session stay usable.
  FPages.FRefusal.reset();
  EXPECT_EQ(client.Page({"GetContentPage"}), "html|GetContentPage;");
}

TEST_F(RefServerProtocolTest, InternalFailureBecomesAGenericError) {
  // The runtime_error's own text must not reach the client; the client sees kRefInternalErrorCode
  // and kRefInternalErrorMessage instead.
  FPages.FFailure = true;
  StartServer();
  TTestClient client(Port(), "lehrer", "demo");
  try {
    client.Page({"GetContentPage"});
    FAIL() << "no error";
  } catch (const EHalvernRemoteStorageServiceError& error) {
    EXPECT_EQ(error.ErrorCode(), kRefInternalErrorCode);
    EXPECT_EQ(std::string(error.what()), kRefInternalErrorMessage);
    // Inner details stay in the server's log.
    EXPECT_EQ(std::string(error.what()).find("damaged"), std::string::npos);
  }
}

TEST_F(RefServerProtocolTest, OtherServicesAndRequestsAreNotFound) {
  StartServer();
  TTestClient client(Port(), "lehrer", "demo");
  // Pairs of service and request id. Services 3 and 9, and these ids of service 4, are each
  // answered with error 3 and "Service wurde nicht gefunden.". None of them reaches the page
  // service.
  const std::pair<uint16_t, uint16_t> cases[] = {{3, 1}, {9, 5}, {4, 1}, {4, 2}, {4, 3}, {4, 7}};
  for (const auto& [service, id] : cases) {
    THalvernRemoteRequest request(service);
    request.SetID(id);
    request.ParamsQueue().PushGuid(kPlanFile);
    try {
      client.Client.Call(request);
      ADD_FAILURE() << service << "." << id << " answered";
    } catch (const EHalvernRemoteError& error) {
      EXPECT_EQ(error.ErrorCode(), 3) << service << "." << id;
      EXPECT_EQ(std::string(error.what()), "Service wurde nicht gefunden.");
    }
  }
  EXPECT_TRUE(FPages.Calls().empty());
  // The connection and session still work after the refusals.
  EXPECT_EQ(client.Page({"x"}), "html|x;");
}

// --- sessions ------------------------------------------------------------------------------

TEST_F(RefServerProtocolTest, ExpiredSessionMakesTheClientLogInAgain) {
  // Trace: the first Page logs in (logins 1). Advance moves 601 s, past the 600 s time-out, so the
  // server no longer knows the session. The next Page makes the client log in again (logins 2)
  // under a new SessionID, and the expired session is gone, leaving Count at 1.
  StartServer();
  TTestClient client(Port(), "lehrer", "demo");
  int logins = 0;
  client.Client.OnLogin = [&logins](THalvernObject*) { ++logins; };
  EXPECT_EQ(client.Page({"a"}), "html|a;");
  const TGUID first_session = client.Client.SessionID();
  Advance(kSessionTimeout + std::chrono::seconds(1));
  EXPECT_EQ(client.Page({"b"}), "html|b;");
  EXPECT_EQ(logins, 2);
  EXPECT_NE(client.Client.SessionID(), first_session);
  EXPECT_EQ(FServer->Sessions().Count(), 1u);
}

TEST_F(RefServerProtocolTest, KeepAliveKeepsTheSessionAndFailsForAnExpiredOne) {
  StartServer();
  TTestClient client(Port(), "lehrer", "demo");
  // An hour's interval keeps the client's own timer quiet, so only ForceKeepAlive sends
  // keep-alives.
  client.Client.SetKeepAliveInterval(3600 * 1000);
  client.Client.SetKeepAlive(true);
  client.Client.Login();
  const TGUID session = client.Client.SessionID();
  // Each step is 599 s, one below the time-out, and each keep-alive restarts the idle time. The
  // session therefore survives 1797 s in all and keeps its id.
  for (int i = 0; i < 3; ++i) {
    Advance(kSessionTimeout - std::chrono::seconds(1));
    client.Client.ForceKeepAlive();
    EXPECT_TRUE(client.Client.KeepAlive());
  }
  EXPECT_EQ(client.Page({"a"}), "html|a;");
  EXPECT_EQ(client.Client.SessionID(), session);

  // 601 s without a keep-alive lets the session expire, and the next keep-alive reports false.
  Advance(kSessionTimeout + std::chrono::seconds(1));
  client.Client.ForceKeepAlive();
  EXPECT_FALSE(client.Client.KeepAlive());
}

TEST_F(RefServerProtocolTest, LogoffEndsTheSession) {
  StartServer();
  TTestClient client(Port(), "lehrer", "demo");
  client.Client.Login();
  const TGUID session = client.Client.SessionID();
  EXPECT_EQ(FServer->Sessions().Count(), 1u);
  client.Client.Logoff();
  EXPECT_TRUE(client.Client.Disconnected());
  EXPECT_EQ(FServer->Sessions().Count(), 0u);
  EXPECT_FALSE(FServer->Sessions().Use(session).has_value());
}

// Destroying the client at the end of the block logs it off, which removes its session.
TEST_F(RefServerProtocolTest, FreeingTheClientLogsOff) {
  StartServer();
  {
    TTestClient client(Port(), "", "");
    client.Page({"x"});
    EXPECT_EQ(FServer->Sessions().Count(), 1u);
  }
  EXPECT_EQ(FServer->Sessions().Count(), 0u);
}

TEST_F(RefServerProtocolTest, PingIsAnswered) {
  StartServer();
  TTestClient client(Port(), "", "");
  EXPECT_NO_THROW(client.Client.Ping());
  // A ping needs no session.
  EXPECT_TRUE(client.Client.Disconnected());
}

// Trace of one piece of bytes: 5 is answered 0; 4 with a new GUID is answered 4; 2 with a new GUID
// is answered 4; 5 is answered 0. Byte 0 then ends the conversation, so the server closes and
// ReceiveByte gives -1. Sending everything at once makes the server take several messages from one
// read.
TEST_F(RefServerProtocolTest, OneConnectionCarriesSeveralExchangesUntilByteZero) {
  StartServer();
  TRawConnection raw(Port());
  raw.Send([](THalvernWriter& w) {
    w.WriteByte(5);
    w.WriteByte(4);
    w.WriteGuid(TGUID::Create());
    w.WriteByte(2);
    w.WriteGuid(TGUID::Create());
    w.WriteByte(5);
    w.WriteByte(0);
  });
  EXPECT_EQ(raw.ReceiveByte(), 0);  // ping
  EXPECT_EQ(raw.ReceiveByte(), 4);  // keep-alive of an unknown session
  EXPECT_EQ(raw.ReceiveByte(), 4);  // logoff of an unknown session
  EXPECT_EQ(raw.ReceiveByte(), 0);  // ping
  EXPECT_EQ(raw.ReceiveByte(), -1);
}

// After status 4 the connection stays open for further commands. Byte 0 then closes it with no
// further output.
TEST_F(RefServerProtocolTest, CallWithAnUnknownSessionIsAnsweredWithStatusFour) {
  StartServer();
  TRawConnection raw(Port());
  raw.Send([](THalvernWriter& w) {
    w.WriteByte(3);
    w.WriteGuid(TGUID::Create());
  });
  EXPECT_EQ(raw.ReceiveByte(), 4);
  raw.Send([](THalvernWriter& w) { w.WriteByte(0); });
  EXPECT_EQ(raw.BytesUntilClosed(), 0);
}

// --- many clients, bad clients ---------------------------------------------------------------

TEST_F(RefServerProtocolTest, ThirtyTwoClientsAtOnceAreAllServedByASmallerPool) {
  // 32 client threads meet a pool of four workers. The shared future releases them together, so
  // their connections overlap. Even i log in as lehrer and odd i as guest, and i divisible by 3
  // use call 6: i = 6 expects "json|client;6;". Every client logs off when it goes out of scope,
  // so no session remains.
  StartServer(4);
  constexpr int kClients = 32;
  std::vector<std::string> pages(kClients);
  std::vector<std::string> errors(kClients);
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      start.wait();
      try {
        // Each thread writes only its own slot of pages and errors, so the vectors need no lock.
        TTestClient client(Port(), i % 2 == 0 ? "lehrer" : "", i % 2 == 0 ? "demo" : "");
        pages[i] = client.Page({"client", std::to_string(i)}, i % 3 == 0);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  go.set_value();
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(errors[i], "") << i;
    EXPECT_EQ(pages[i],
              std::string(i % 3 == 0 ? "json|" : "html|") + "client;" + std::to_string(i) + ";")
        << i;
  }
  EXPECT_EQ(FPages.Calls().size(), static_cast<size_t>(kClients));
  EXPECT_EQ(FServer->Sessions().Count(), 0u);
}

TEST_F(RefServerProtocolTest, ALongCommandHoldsOnlyItsOwnThread) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Holds only the call whose first value is "slow", until release. It is set before StartServer,
  // as the member requires.
  FPages.BeforeAnswer = [&](const std::string& first_value) {
    if (first_value != "slow") return;
    entered.set_value();
    released.wait();
  };
  StartServer(2);
  std::string slow_page;
  std::thread slow([&] {
    TTestClient client(Port(), "", "");
    slow_page = client.Page({"slow"});
  });
  // Waits at most 20 s, so a server that never starts the slow call fails the test instead of
  // hanging it.
  const bool held =
      entered.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // While one thread runs the long call, the other serves a new client:
  // its connection, login, call and logoff.
  auto quick = std::async(std::launch::async, [&] {
    TTestClient client(Port(), "", "");
    return client.Page({"quick"});
  });
  const bool answered = quick.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // The release comes before any ASSERT, so the slow thread can always finish and be joined even
  // when the expectations fail.
  release.set_value();
  slow.join();
  ASSERT_TRUE(held) << "the long call never began";
  EXPECT_TRUE(answered) << "the other client waited for the long call";
  EXPECT_EQ(quick.get(), "html|quick;");
  EXPECT_EQ(slow_page, "html|slow;");
}

TEST_F(RefServerProtocolTest, ManyMessagesArrivingTogetherAreAllAnswered) {
  StartServer(2);
  TRawConnection raw(Port());
  // Half a keep-alive first, so that the server waits within a message and
  // its next read takes the largest piece: the rest of the keep-alive and
  // tens of thousands of pings, all whole. Their answers, a byte each, fit
  // into the socket buffers, so the client need not read meanwhile.
  const TBytes keep_alive = WrittenBytes([](THalvernWriter& w) {
    // A keep-alive for the null GUID, which is never a session, so its answer is
    // kRefStatusSessionUnknown.
    w.WriteByte(kRefCommandKeepAlive);
    w.WriteGuid(TGUID{});
  });
  const size_t half = keep_alive.size() / 2;
  raw.Send([&](THalvernWriter& w) {
    for (size_t i = 0; i < half; ++i) w.WriteByte(keep_alive[i]);
  });
  // The pause lets the first half arrive on its own before the rest is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  constexpr int kPings = 100000;
  raw.Send([&](THalvernWriter& w) {
    for (size_t i = half; i < keep_alive.size(); ++i) w.WriteByte(keep_alive[i]);
    for (int i = 0; i < kPings; ++i) w.WriteByte(kRefCommandPing);
    w.WriteByte(kRefCommandEnd);
  });
  EXPECT_EQ(raw.ReceiveByte(), kRefStatusSessionUnknown);
  int pings = 0;
  // Counting stops at the first byte that is not kRefStatusOk. After the end command the server
  // closes and this is -1; any other status would leave the count short of kPings.
  for (int byte = raw.ReceiveByte(); byte == kRefStatusOk; byte = raw.ReceiveByte()) ++pings;
  EXPECT_EQ(pings, kPings);
}

// Two connections of garbage each end with no answer byte. The client that logged in earlier then
// still gets its page on its own connection.
TEST_F(RefServerProtocolTest, GarbageIsDroppedWithoutHarmingOthers) {
  StartServer(2);
  // A client in the middle of a call keeps its connection while garbage arrives.
  TTestClient good(Port(), "lehrer", "demo");
  good.Client.Login();

  TRawConnection unknown_command(Port());
  unknown_command.Send([](THalvernWriter& w) {
    w.WriteByte(0x47);
    w.WriteByte(0x45);
    w.WriteByte(0x54);
  });
  EXPECT_EQ(unknown_command.BytesUntilClosed(), 0);

  // A call body whose value carries a type tag no writer produces.
  TRawConnection bad_body(Port());
  const TGUID session = good.Client.SessionID();
  bad_body.Send([&](THalvernWriter& w) {
    // The call head with a live session is accepted with status 0 before the bad body is sent.
    w.WriteByte(3);
    w.WriteGuid(session);
  });
  EXPECT_EQ(bad_body.ReceiveByte(), 0);
  bad_body.Send([](THalvernWriter& w) {
    w.WriteWord(4);
    w.WriteWord(5);
    w.WriteLongInt(1);
    w.WriteByte(250);
    w.WriteLongInt(0x7FFFFFFF);
  });
  EXPECT_EQ(bad_body.BytesUntilClosed(), 0);

  EXPECT_EQ(good.Page({"still", "here"}), "html|still;here;");
}

// With two workers, the stalled login, which announces 40 code units and sends only 2, must not
// delay the good client. The 300 ms read deadline then closes it with no bytes, and the good
// client is served again.
TEST_F(RefServerProtocolTest, StalledClientIsDroppedWhileOthersAreServed) {
  // A short read time-out stands in for the real minute.
  StartServer(2, std::chrono::milliseconds(300));
  TRawConnection stalled(Port());
  // A login whose version String announces 40 code units and sends 2.
  stalled.Send([](THalvernWriter& w) {
    w.WriteByte(1);
    w.WriteLongInt(40);
    w.WriteWord(0x36);
    w.WriteWord(0x2E);
  });
  TTestClient good(Port(), "", "");
  EXPECT_EQ(good.Page({"a"}), "html|a;");
  EXPECT_EQ(stalled.BytesUntilClosed(), 0);
  EXPECT_EQ(good.Page({"b"}), "html|b;");
}

TEST_F(RefServerProtocolTest, StopEndsIdleConnectionsAndIsRepeatable) {
  StartServer(2);
  TRawConnection idle(Port());
  idle.Send([](THalvernWriter& w) { w.WriteByte(5); });
  EXPECT_EQ(idle.ReceiveByte(), 0);
  // Stop closes the idle connection without sending anything. A second Stop is harmless, and
  // afterwards a ping fails to connect.
  FServer->Stop();
  EXPECT_EQ(idle.BytesUntilClosed(), 0);
  FServer->Stop();
  TTestClient late(Port(), "", "");
  EXPECT_THROW(late.Client.Ping(), EHalvernSocketError);
}

// A program that this process starts and that sleeps for a minute; it ends
// with the test.
class TSleepingChild {
 public:
  // The pipe is made close-on-exec and its write end is copied onto the child's stdout. The
  // child's "ready" line can therefore only come after exec, when close-on-exec descriptors are
  // already closed. FReady is true only when the spawn succeeded and that byte arrived.
  TSleepingChild() {
    int ready[2];
    // If the pipe fails, FPid stays -1, Started reports false and the destructor does nothing.
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    char shell[] = "sh";
    char option[] = "-c";
    char script[] = "echo ready; exec sleep 60";
    char* arguments[] = {shell, option, script, nullptr};
    // On a failed spawn FPid is -1, and the && below skips the read.
    if (posix_spawn(&FPid, "/bin/sh", &actions, nullptr, arguments, environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end, so read returns end-of-file instead of blocking
    // forever if the child exits without writing.
    close(ready[1]);
    // The start may hand control back before it has closed the descriptors
    // the program must not keep; once the program speaks, they are closed.
    char byte = 0;
    FReady = FPid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  // SIGKILL ends the sleep at once, and waitpid reaps the child so that no zombie is left.
  ~TSleepingChild() {
    if (FPid <= 0) return;
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  // Copies are forbidden because two owners would kill and reap the same pid.
  TSleepingChild(const TSleepingChild&) = delete;
  TSleepingChild& operator=(const TSleepingChild&) = delete;
  bool Started() const { return FReady; }

 private:
  pid_t FPid = -1;
  bool FReady = false;
};

// The child starts while the server holds a listening socket and a client connection. If it
// inherited them, the connection would stay open after Stop and the port would still accept
// connections.
TEST_F(RefServerProtocolTest, AProgramStartedMeanwhileKeepsNeitherThePortNorAClient) {
  StartServer(2);
  const uint16_t port = Port();
  TRawConnection client(port);
  client.Send([](THalvernWriter& w) { w.WriteByte(5); });
  ASSERT_EQ(client.ReceiveByte(), kRefStatusOk);  // accepted and served
  // The server's descriptors must not live on in a program it starts.
  TSleepingChild child;
  ASSERT_TRUE(child.Started());
  FServer->Stop();
  int bytes = -1;
  // If the child kept the connection open, the 20-second receive time-out would end this wait in
  // failure instead of giving 0 bytes.
  EXPECT_NO_THROW(bytes = client.BytesUntilClosed()) << "the connection stayed open";
  EXPECT_EQ(bytes, 0);
  // Nothing listens on the port any more: connecting is refused.
  EXPECT_THROW(TRawConnection late(port), EHalvernSocketError) << "the port is still open";
}

// --- silent, half-sent, trickled and half-closed clients ------------------------------------

// How a client falls silent: what it sends before, on a connection of its own.
// The first kind needs a worker's answer before it stalls, so it comes first.
struct TStall {
  // Shown through SCOPED_TRACE when a case fails.
  const char* Name;
  // Gets the session of a logged-in user for the stalls that need one.
  std::function<void(TRawConnection&, const TGUID& session)> Send;
};

// Each kind leaves the server inside a message: a partial request head after the call's status 0,
// nothing at all, a lone login command, a login whose 40-unit version sends one unit, and a logoff
// carrying only part of its session id.
const TStall kStalls[] = {
    {"half the head of a call's request",
     [](TRawConnection& raw, const TGUID& session) {
       raw.Send([&session](THalvernWriter& w) {
         w.WriteByte(3);
         w.WriteGuid(session);
       });
       // An ASSERT here returns only from the lambda. The caller's ASSERT_NO_FATAL_FAILURE turns
       // that into a test failure.
       ASSERT_EQ(raw.ReceiveByte(), 0);
       // The call's first status came; now half the head of its request.
       raw.Send([](THalvernWriter& w) {
         w.WriteWord(4);
         w.WriteByte(5);
       });
     }},
    {"silent from the start", [](TRawConnection&, const TGUID&) {}},
    {"a command byte alone",
     [](TRawConnection& raw, const TGUID&) {
       raw.Send([](THalvernWriter& w) { w.WriteByte(1); });
     }},
    {"half a login text",
     [](TRawConnection& raw, const TGUID&) {
       raw.Send([](THalvernWriter& w) {
         w.WriteByte(1);
         w.WriteLongInt(40);
         w.WriteWord(0x36);
       });
     }},
    {"half a logoff's session",
     [](TRawConnection& raw, const TGUID&) {
       raw.Send([](THalvernWriter& w) {
         w.WriteByte(2);
         w.WriteLongWord(0x01020304);
       });
     }},
};

// Sends a login of "lehrer" with the password "demo".
void SendLogin(TRawConnection& raw) {
  // The same login TTestClient makes with its defaults, composed by hand so the test can read the
  // raw status byte.
  raw.Send([](THalvernWriter& w) {
    w.WriteByte(1);
    w.WriteString(kClientVersion);
    w.WriteString("lehrer");
    w.WriteString("demo");
  });
}

// Five kinds times two workers give ten stalled connections. The two-minute read and one-minute
// idle limits outlast the test, so none of them is ended meanwhile. If a stalled connection held a
// worker, the newcomer's login would wait, and its 20-second receive time-out would fail the test.
TEST_F(RefServerProtocolTest, SilentAndHalfSentClientsLeaveTheWorkersFree) {
  constexpr int kThreads = 2;
  // Neither deadline ends a stalled client while the test runs.
  StartServer(kThreads, std::chrono::minutes(2), std::chrono::minutes(1));
  TRefUser lehrer;
  lehrer.Name = "lehrer";
  // The session is opened directly in the table, not through a login, so the first stall kind has
  // a known session to name.
  const TGUID session = FServer->Sessions().Open(lehrer);
  // As many clients of each kind as there are workers, each of which would
  // hold one while it waits for the rest of its message.
  std::vector<std::unique_ptr<TRawConnection>> stalled;
  for (const TStall& stall : kStalls) {
    SCOPED_TRACE(stall.Name);
    for (int i = 0; i < kThreads; ++i) {
      stalled.push_back(std::make_unique<TRawConnection>(Port()));
      ASSERT_NO_FATAL_FAILURE(stall.Send(*stalled.back(), session));
    }
  }
  // Eventually waits until the server has accepted all ten connections. Only then does the
  // newcomer test whether a worker is still free.
  ASSERT_TRUE(Eventually([&] { return FServer->Statistics().Connections == stalled.size(); }));

  // A new client is answered now, not when the stalled ones time out.
  TRawConnection newcomer(Port());
  SendLogin(newcomer);
  int status = -1;
  EXPECT_NO_THROW(status = newcomer.ReceiveByte()) << "the login found no free worker";
  ASSERT_EQ(status, kRefStatusOk);
  TTestClient client(Port(), "lehrer", "demo");
  EXPECT_EQ(client.Page({"still", "served"}), "html|still;served;");
  EXPECT_EQ(client.Page({"and", "again"}), "html|and;again;");
}

// Each kind in turn must be closed with no bytes once 300 ms pass without a complete message.
TEST_F(RefServerProtocolTest, SilentAndHalfSentClientsEndAtTheIdleDeadline) {
  // The read time-out is a minute and the raw connection's own wait twenty
  // seconds: only the idle deadline ends these clients in time.
  StartServer(2, std::chrono::minutes(1), std::chrono::milliseconds(300));
  TRefUser lehrer;
  lehrer.Name = "lehrer";
  const TGUID session = FServer->Sessions().Open(lehrer);
  for (const TStall& stall : kStalls) {
    SCOPED_TRACE(stall.Name);
    TRawConnection raw(Port());
    ASSERT_NO_FATAL_FAILURE(stall.Send(raw, session));
    int bytes = -1;
    EXPECT_NO_THROW(bytes = raw.BytesUntilClosed()) << "still open";
    EXPECT_EQ(bytes, 0);
  }
}

// The read deadline is 1 s and the idle deadline 3 s. Each 100 ms pause stays far below the idle
// limit, so only the deadline for the message as a whole can end it. Once the server has closed, a
// later send throws EHalvernSocketError. The login stops after its version, but the deadline ends
// it before the missing texts matter.
TEST_F(RefServerProtocolTest, AClientThatTricklesAMessageIsEndedAtTheReadDeadline) {
  // Each pause stays far below the idle time-out; the message as a whole
  // would take eight seconds.
  StartServer(2, std::chrono::seconds(1), std::chrono::seconds(3));
  TRawConnection raw(Port());
  const TBytes login = WrittenBytes([](THalvernWriter& w) {
    w.WriteByte(1);
    w.WriteString(std::string(38, '6'));
  });
  bool ended = false;
  for (const uint8_t byte : login) {
    try {
      raw.Send([byte](THalvernWriter& w) { w.WriteByte(byte); });
    } catch (const EHalvernSocketError&) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(ended) << "the whole message went through";
}

// Every byte goes separately with a 1 ms pause, so the server must assemble the ping, the call
// head and the body from many reads. "Stück" carries a non-ASCII character through the request and
// the page. The expected response is written by the same writer, so the comparison is byte for
// byte.
TEST_F(RefServerProtocolTest, MessagesSentByteByByteAreAnswered) {
  StartServer(2);
  TRefUser lehrer;
  lehrer.Name = "lehrer";
  const TGUID session = FServer->Sessions().Open(lehrer);
  THalvernRemoteRequest request(kRefStorageService);
  request.SetID(kRefCustomCall);
  request.ParamsQueue().PushGuid(kPlanFile);
  request.ParamsQueue().PushString("Stück");
  const TBytes call = WrittenBytes([&](THalvernWriter& w) {
    w.WriteByte(5);  // a ping first
    w.WriteByte(3);
    w.WriteGuid(session);
  });
  const TBytes body = WrittenBytes([&](THalvernWriter& w) {
    w.WriteObjectProperties(&request);
    w.WriteByte(0);
  });
  THalvernRemoteResponse response;
  response.ParamsQueue().PushString("html|Stück;");
  // The second status and the response; byte 0 then ends the conversation.
  TBytes expected = {kRefStatusOk};
  const TBytes response_bytes =
      WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&response); });
  expected.insert(expected.end(), response_bytes.begin(), response_bytes.end());

  TRawConnection raw(Port());
  const auto trickle = [&raw](const TBytes& bytes) {
    for (const uint8_t byte : bytes) {
      raw.Send([byte](THalvernWriter& w) { w.WriteByte(byte); });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  trickle(call);
  EXPECT_EQ(raw.ReceiveByte(), kRefStatusOk);  // the ping
  EXPECT_EQ(raw.ReceiveByte(), kRefStatusOk);  // the session is known
  trickle(body);
  TBytes answer;
  for (int byte = raw.ReceiveByte(); byte >= 0; byte = raw.ReceiveByte()) {
    answer.push_back(static_cast<uint8_t>(byte));
  }
  EXPECT_EQ(answer, expected);
}

// After the client stops sending, the server still answers the ping and the keep-alive already
// buffered. The end of its input then closes the connection without any byte 0.
TEST_F(RefServerProtocolTest, AHalfClosedClientGetsItsAnswersAndThenTheEnd) {
  StartServer(2);
  TRawConnection raw(Port());
  raw.Send([](THalvernWriter& w) {
    w.WriteByte(5);
    w.WriteByte(4);
    w.WriteGuid(TGUID::Create());
  });
  raw.ShutDownSending();
  EXPECT_EQ(raw.ReceiveByte(), kRefStatusOk);
  EXPECT_EQ(raw.ReceiveByte(), kRefStatusSessionUnknown);
  EXPECT_EQ(raw.ReceiveByte(), -1);
}

}  // namespace
