// The gateway as a school runs it: ferulan-infoserver with libferulanIS.so,
// the shipped web-site pages, a configuration file and a request log in a
// temporary folder, real HTTP over loopback. Covers the local answers, a POST
// body, keep-alive after a JSON answer from a (scripted) central server
// and after a plain (chunked) one, closing for HTTP/1.0, the body limit, the reload of the
// configuration file while the host runs, and the unload on shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/DemoSchool.h"
#include "foundation/HalvernText.h"
#include "host/HostProcess.h"
#include "options/FRLInfoServerOptions.h"
#include "support/CentralServerScript.h"
#include "support/Environment.h"
#include "support/TempFolder.h"
#include "support/TextHelpers.h"

namespace {

namespace fs = std::filesystem;
using namespace central_server;

const TGUID kSession = Session(7);

// Serves logins, logoffs and calls for as long as the client talks; every
// call is answered with `json`.
TStep ServeJson(const std::string& json) {
  return ServeCalls(kSession,
                    [json](const THalvernRemoteRequest&, THalvernRemoteResponse& response) {
                      PutCustomCallResult(response, json);
                    },
                    {THalvernRemoteClient::cmdLogoff});
}

class GatewayThroughHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"sites-a", "sites-b", "sites-c"}) {
      fs::create_directories(FFolders.Path() / folder);
      for (const auto& page : fs::directory_iterator(FERULAN_SITE_FOLDER)) {
        fs::copy_file(page.path(), FFolders.Path() / folder / page.path().filename());
      }
      // Each folder's login page says which folder it came from.
      WriteFileText((FFolders.Path() / folder / "login.html").string(),
                    std::string("<html><body>LOGIN FROM ") + folder + "</body></html>");
    }
  }

  std::string Sites(const char* folder) const { return (FFolders.Path() / folder).string(); }
  std::string LogFile() const { return FFolders.File("requests.log"); }

  void WriteConfiguration(const std::string& sites_path, uint16_t server_port = 1) {
    TFRLInfoServerOptions options(false);
    options.SetServerAddress("127.0.0.1");
    options.SetServerPort(server_port);
    options.SetPollTime(1000);
    options.SetSitesPath(sites_path);
    options.LogOptions().SetIsActive(true);
    options.LogOptions().SetFilePath(LogFile());
    options.LogOptions().SetLogFields({lfIPAddress, lfURL, lfBrowser});
    options.SavePreferences();
  }

  THostProcessOptions Host(std::vector<std::string> extra = {}) const {
    THostProcessOptions options;
    options.Program = FERULAN_INFOSERVER_PROGRAM;
    options.Arguments = {"--extension", FERULAN_IS_LIBRARY, "--threads", "8"};
    options.Arguments.insert(options.Arguments.end(), extra.begin(), extra.end());
    return options;
  }

  static THttpAnswer Get(const THostProcess& host, const std::string& target) {
    THttpClient client(host.Address(), host.Port());
    client.Send(HttpRequest("GET", target));
    return client.ReadAnswer();
  }

  // Asks for the login page until it comes from `folder` (a reload can take
  // up to one poll interval and a little more).
  static bool LoginComesFrom(const THostProcess& host, const std::string& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (Contains(Get(host, "/ferulan?login").Body, "LOGIN FROM " + folder)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  TGatewayFolders FFolders;
};

TEST_F(GatewayThroughHostTest, LocalAnswersOverHttp) {
  WriteConfiguration(Sites("sites-a"));
  THostProcess host(Host());

  const THttpAnswer login = Get(host, "/ferulan?LOGIN");
  EXPECT_EQ(login.Status, 200);
  EXPECT_TRUE(Contains(login.Body, "LOGIN FROM sites-a"));
  EXPECT_EQ(login.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(login.Header("Server"), "Ferulan/");

  const THttpAnswer wrong = Get(host, "/ferulan?type=foo&detail=bar");
  EXPECT_EQ(wrong.Status, 920);
  EXPECT_TRUE(Contains(wrong.Raw, "HTTP/1.1 920 FerulanIS Wrong parameters\r\n"));
  EXPECT_TRUE(
      Contains(wrong.Body, "&quot;foo&quot; wrong parameter / &quot;bar&quot; wrong parameter"))
      << wrong.Body;

  const THttpAnswer hello = Get(host, "/ferulan?debug=hello&type=class&name=5a");
  EXPECT_EQ(hello.Status, 200);
  EXPECT_TRUE(Contains(hello.Body, "Identifier: 5a <br>"));

  // The body of a POST is parsed after the query and overrides it.
  THttpClient client(host.Address(), host.Port());
  client.Send(HttpRequest("POST", "/ferulan?type=room&debug=hello",
                          {"Content-Type: application/x-www-form-urlencoded"}, "type=class"));
  const THttpAnswer posted = client.ReadAnswer();
  EXPECT_TRUE(Contains(posted.Body, "Content-Typ: ctClass <br>")) << posted.Body;

  EXPECT_EQ(host.Stop(), 0);
  const std::string log = RequestLogText(LogFile());
  EXPECT_TRUE(Contains(log, "Response ")) << log;
  EXPECT_TRUE(Contains(log, " - 127.0.0.1 type=foo&detail=bar - Unbekannt")) << log;
}

TEST_F(GatewayThroughHostTest, PlainAnswersAreChunkedAndEveryAnswerKeepsTheConnection) {
  TCentralServer server({}, {ServeJson("{\"lessons\":[]}")});
  WriteConfiguration(Sites("sites-a"), server.Port());
  THostProcess host(Host());

  THttpClient json_client(host.Address(), host.Port());
  for (int call = 0; call < 2; ++call) {
    json_client.Send(HttpRequest("GET", "/ferulan?type=lessons"));
    const THttpAnswer answer = json_client.ReadAnswer();
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(answer.Body, "{\"lessons\":[]}");
    EXPECT_FALSE(answer.EndedByClose);
  }

  THttpClient plain_client(host.Address(), host.Port());
  for (int call = 0; call < 2; ++call) {
    plain_client.Send(HttpRequest("GET", "/ferulan?login"));
    const THttpAnswer plain = plain_client.ReadAnswer();
    EXPECT_EQ(plain.Header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(plain.Body, "<html><body>LOGIN FROM sites-a</body></html>");
    EXPECT_FALSE(plain.EndedByClose);
  }

  // An HTTP/1.0 client gets the bytes as the gateway wrote them, ended by the close.
  THttpClient old_client(host.Address(), host.Port());
  old_client.Send("GET /ferulan?login HTTP/1.0\r\n\r\n");
  const THttpAnswer old = old_client.ReadAnswer();
  EXPECT_FALSE(old.HasHeader("Transfer-Encoding"));
  EXPECT_EQ(old.Body, "<html><body>LOGIN FROM sites-a</body></html>");
  EXPECT_TRUE(old.EndedByClose);
  EXPECT_EQ(host.Stop(), 0);
}

TEST_F(GatewayThroughHostTest, CentralServerNotRunningGivesTheNoConnectionPage) {
  WriteConfiguration(Sites("sites-a"), ClosedLoopbackPort());
  THostProcess host(Host());
  const THttpAnswer answer = Get(host, "/ferulan?type=class&name=5a");
  EXPECT_EQ(answer.Status, 503);
  EXPECT_TRUE(Contains(answer.Raw, "HTTP/1.1 503 Service unavailable\r\n"));
  EXPECT_EQ(host.Stop(), 0);
  EXPECT_TRUE(Contains(RequestLogText(LogFile()),
                       ": Es konnte keine Verbindung zum Ferulan 6 Server aufgebaut werden."));
}

// Answers of a scripted central server that the reference server never
// gives, as a browser sees them through the host. The host runs with a
// one-second exchange deadline so that the stalling server is quick to test.
struct TScriptedAnswerCase {
  const char* Name;
  TStep CallStep;
  const char* StatusLine;
  std::string Body;     // the whole body when Page is empty
  const char* Page;     // a part of the error page
  bool Stalls = false;  // the step waits for the test's release
};

TEST_F(GatewayThroughHostTest, ScriptedServerAnswersReachTheBrowser) {
  auto release = std::make_shared<std::promise<void>>();
  const std::vector<TScriptedAnswerCase> cases = {
      {"Forbidden", CallAnsweredWith("xyz 901 Forbidden"), "HTTP/1.1 901 Forbidden", "xyz ", ""},
      {"Unauthorized", CallAnsweredWith("900 Unauthorized<p>Bitte anmelden</p>"),
       "HTTP/1.1 900 Unauthorized", "<p>Bitte anmelden</p>", ""},
      {"Stalls", WaitFor(release->get_future().share()), "HTTP/1.1 503 Service unavailable", "",
       "<h1>Server nicht erreichbar</h1>", true},
      {"CutShort", CallCutShort(std::string(5000, 'x')), "HTTP/1.1 503 Service unavailable", "",
       "<h1>Server nicht erreichbar</h1>"},
  };
  for (const TScriptedAnswerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCentralServer server({{Login(kSession), c.CallStep}});
    WriteConfiguration(Sites("sites-a"), server.Port());
    THostProcessOptions options = Host();
    options.Environment = {{"FERULAN_EXCHANGE_TIMEOUT", "1"}};
    THostProcess host(options);
    const THttpAnswer answer = Get(host, "/ferulan?type=class&name=5a");
    // The server's connection ends only once the stalling step lets go.
    if (c.Stalls) release->set_value();
    EXPECT_EQ(StatusLine(answer), c.StatusLine);
    EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=utf-8");
    if (*c.Page == '\0') {
      EXPECT_EQ(answer.Body, c.Body);
    } else {
      EXPECT_TRUE(Contains(answer.Body, c.Page)) << answer.Body;
    }
    EXPECT_EQ(host.Stop(), 0);
  }
}

TEST_F(GatewayThroughHostTest, BodyOverTheLimitIsRefusedBeforeTheGateway) {
  WriteConfiguration(Sites("sites-a"));
  THostProcess host(Host({"--max-body", "1000"}));
  THttpClient client(host.Address(), host.Port());
  client.Send(HttpRequest("POST", "/ferulan?debug=hello", {}, std::string(2000, 'x')));
  EXPECT_EQ(client.ReadAnswer().Status, 413);
  EXPECT_EQ(host.Stop(), 0);
  // The gateway never saw the call: only load and unload are logged.
  EXPECT_FALSE(Contains(RequestLogText(LogFile()), "Request "));
}

TEST_F(GatewayThroughHostTest, ConfigurationEditedWhileRunningIsReloaded) {
  WriteConfiguration(Sites("sites-a"));
  THostProcess host(Host());
  ASSERT_TRUE(LoginComesFrom(host, "sites-a"));

  WriteConfiguration(Sites("sites-b"));
  ASSERT_TRUE(LoginComesFrom(host, "sites-b"));
  EXPECT_TRUE(Contains(RequestLogText(LogFile()),
                       "Es wurde eine Änderung in der Konfigurationsdatei "
                       "festgestellt. Sie wird neu geladen."));

  // A malformed file is reported and changes nothing.
  WriteFileText(FFolders.ConfigurationFile(), "<Preferences><InfoServerConfiguration>");
  bool reported = false;
  for (int attempt = 0; attempt < 100 && !reported; ++attempt) {
    reported =
        Contains(RequestLogText(LogFile()), "Die Konfigurationsdatei konnte nicht geladen werden");
    if (!reported) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(reported);
  EXPECT_TRUE(Contains(Get(host, "/ferulan?login").Body, "LOGIN FROM sites-b"));

  // Fixing the file is picked up at the next poll.
  WriteConfiguration(Sites("sites-c"));
  EXPECT_TRUE(LoginComesFrom(host, "sites-c"));
  EXPECT_EQ(host.Stop(), 0);
}

TEST_F(GatewayThroughHostTest, ShutdownUnloadsTheGateway) {
  WriteConfiguration(Sites("sites-a"));
  THostProcess host(Host());
  EXPECT_EQ(Get(host, "/ferulan?debug=hello").Status, 200);
  EXPECT_EQ(host.Stop(), 0);
  const std::string log = RequestLogText(LogFile());
  EXPECT_TRUE(Contains(log, ": Der Ferulan 6 INFOSERVER wurde in den Speicher geladen."));
  // TerminateExtension freed the server object, which wrote its last line.
  const std::string last_line = ": Der Ferulan 6 INFOSERVER wurde aus dem Speicher geladen.\r\n";
  ASSERT_GE(log.size(), last_line.size());
  EXPECT_EQ(log.substr(log.size() - last_line.size()), last_line);
}

}  // namespace
