// ferulan-config test-connection against a real peer on loopback: the
// reference server with the demo school in this process, a closed port, a
// name under .invalid, a server that accepts and never answers, and
// scripted servers for what the reference server does not do (a newer
// client version, a page call or logoff that stalls). Each case is run in
// German and, with ferulan-config's English language file, in English, and the whole report is
// compared (the milliseconds and the page's length read as N).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ConfigToolTestSupport.h"
#include "configtool/ConnectionTestTexts.h"
#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernGuid.h"
#include "i18n/HalvernI18n.h"
#include "i18n/HalvernTranslationList.h"
#include "options/FRLInfoServerOptions.h"
#include "remote/FRLPageCall.h"
#include "remote/HalvernClasses.h"
#include "server/RefPlanLibrary.h"
#include "server/RefServer.h"
#include "server/RefUsers.h"
#include "support/CentralServerScript.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"

// The values of a page call that tell one call from another, for the
// messages of a failed comparison (found by GoogleTest beside the type).
void PrintTo(const TFRLPageCall& call, std::ostream* out) {
  *out << "{request type " << int(call.RequestType) << ", format " << int(call.Format)
       << ", content type " << int(call.ContentType) << ", detail type " << int(call.DetailType)
       << ", start date " << call.StartDate << ", end date " << call.EndDate << ", start day "
       << call.StartDay << ", days " << call.Days << ", week " << call.Week << ", file "
       << call.FileText << ", identifier \"" << call.Identifier << "\", user \"" << call.User1
       << "\", app \"" << call.App << "\", debug \"" << call.Debug << "\"}";
}

namespace {

using namespace central_server;

constexpr const char* kDemoFile = "{6F0D5E2A-1C3B-4A7D-9E8F-2B1C0D3E4F5A}";
constexpr const char* kUnknownFile = "{0BADF11E-0000-4000-8000-000000000001}";
constexpr const char* kNullFile = "{00000000-0000-0000-0000-000000000000}";
constexpr const char* kDemoUser = "lehrer";
constexpr const char* kDemoPassword = "demo";
constexpr const char* kWrongPassword = "Falsches-Passwort-7";
constexpr const char* kUnknownHost = "ferulan-test.invalid";

std::string DemoData() {
  return std::string(HALVERN_SOURCE_DIR) + "/server/demo";
}

// One page call as the server received it.
struct TReceivedPageCall {
  TGUID FileID;
  TFRLPageCall Call;
  bool Json = false;
};

// The demo plans, recording every page call they answer, decoded with the
// codec the server decodes with.
class TRecordingPlans : public TRefPageService {
 public:
  TRecordingPlans() : FPlans(DemoData()) {}

  std::string Answer(const TGUID& file_id, THalvernRemoteParamsQueue& values, bool json) override {
    const TFRLPageCall call = FRLDecodePageCall(values);
    {
      std::lock_guard guard(FMutex);
      FReceived.push_back({file_id, call, json});
    }
    THalvernRemoteParamsQueue again;
    FRLEncodePageCall(call, again);
    again.PushQueue(values);
    return FPlans.Answer(file_id, again, json);
  }

  std::vector<TReceivedPageCall> Received() {
    std::lock_guard guard(FMutex);
    return FReceived;
  }

 private:
  TRefPlanLibrary FPlans;
  std::mutex FMutex;
  std::vector<TReceivedPageCall> FReceived;
};

// The reference server with the demo school's users and plans, in this
// process, on a free loopback port.
class TReferenceServer {
 public:
  explicit TReferenceServer(TRefVersion min_version = {6, 0, 0})
      : FUsers(TRefUsers::LoadFromFile(DemoData() + "/users.json")) {
    RegisterRemoteMessageClasses();
    TRefServerConfig config;
    config.ListenPort = 0;
    config.Threads = 2;
    config.MinVersion = min_version;
    FServer = std::make_unique<TRefServer>(config, FUsers, FPlans);
    FServer->Start();
  }
  uint16_t Port() const { return FServer->LocalPort(); }
  std::vector<TReceivedPageCall> Received() { return FPlans.Received(); }

 private:
  TRefUsers FUsers;
  TRecordingPlans FPlans;
  std::unique_ptr<TRefServer> FServer;
};

// --- the expected report -------------------------------------------------------------

enum TLanguage { lgGerman, lgEnglish };

const char* LanguageCode(TLanguage language) {
  return language == lgGerman ? "DE" : "EN";
}

// The step titles and the report's fixed words, as each language says them.
struct TWords {
  std::string Header, Resolve, Connect, Login, IndexPage, Logoff, Failed, Characters, Passed,
      Stopped;
};

TWords WordsOf(TLanguage language, const std::string& address, uint16_t port,
               const std::string& user, const std::string& file, const std::string& wait) {
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  if (language == lgGerman) {
    return {"Verbindungstest mit " + address + ", Port " + std::to_string(port) + ", Benutzer \"" +
                user + "\", Plandatei " + file + "; jeder Schritt wartet höchstens " + wait + " s.",
            "Namen " + address + " auflösen",
            "Mit " + endpoint + " verbinden",
            "Mit Client-Version 6.0.173 anmelden",
            "Übersichtsseite der Plandatei abrufen",
            "Abmelden",
            "fehlgeschlagen nach N ms",
            "Zeichen",
            "Alle Schritte erfolgreich.",
            "Der Verbindungstest wurde abgebrochen."};
  }
  return {"Connection test with " + address + ", port " + std::to_string(port) + ", user \"" +
              user + "\", plan file " + file + "; each step waits at most " + wait + " s.",
          "Resolve the name " + address,
          "Connect to " + endpoint,
          "Log in with client version 6.0.173",
          "Fetch the plan file's index page",
          "Log off",
          "failed after N ms",
          "characters",
          "Every step passed.",
          "The connection test stopped."};
}

// The whole report when the step `failed_step` (0 to 4) fails with
// `message`, or when every step passes (failed_step 5).
std::string ExpectedReport(const TWords& words, int failed_step, const std::string& message) {
  const std::string titles[] = {words.Resolve, words.Connect, words.Login, words.IndexPage,
                                words.Logoff};
  const std::string found[] = {"127.0.0.1, ", "", "", "N " + words.Characters + ", ", ""};
  std::string report = words.Header + "\n";
  for (int step = 0; step < 5; ++step) {
    if (step == failed_step) {
      return report + titles[step] + ": " + words.Failed + "\n  " + message + "\n" + words.Stopped +
             "\n";
    }
    report += titles[step] + ": ok, " + found[step] + "N ms\n";
  }
  return report + words.Passed + "\n";
}

// The report with every time and the page's length read as N.
std::string Normalised(const std::string& report) {
  static const std::regex milliseconds("[0-9]+ ms");
  static const std::regex page_length(", [0-9]+ (Zeichen|characters), ");
  return std::regex_replace(std::regex_replace(report, milliseconds, "N ms"), page_length,
                            ", N $1, ");
}

// --- the cases -----------------------------------------------------------------------------

// Who answers at the configured address.
enum TPeerKind {
  pkReference,              // the reference server
  pkReferenceForNewerOnly,  // the reference server taking client versions from 7.0.0 on
  pkClosedPort,             // nobody
  pkSilent,                 // accepts and never answers
  pkScript                  // a scripted server
};

struct TCase {
  const char* Name = "";
  TPeerKind Peer = pkReference;
  TScript Script = {};  // pkScript only
  std::string Address = "localhost";
  std::string User = kDemoUser;
  std::string Password = kDemoPassword;
  std::string File = kDemoFile;
  // FERULAN_EXCHANGE_TIMEOUT: short where a step waits for it to pass.
  std::string Wait = "30";
  int FailedStep = 5;
  // The message of the failed step; "%port" stands for the peer's port.
  std::string German = "";
  std::string English = "";
};

std::vector<TCase> Cases() {
  const std::string version_newer =
      "Client-Version abgelehnt: Der Server kennt die "
      "Client-Version 6.0.173 noch nicht. Bitte aktualisieren Sie "
      "den Ferulan Server.";
  const auto index_page = [](const THalvernRemoteRequest&, THalvernRemoteResponse& response) {
    PutCustomCallResult(response, "<html>Index</html>");
  };
  return {
      {.Name = "ok", .Peer = pkReference},
      {.Name = "refused",
       .Peer = pkClosedPort,
       .FailedStep = 1,
       .German = "Verbindung abgelehnt: An 127.0.0.1:%port nimmt kein Programm Verbindungen an. "
                 "Läuft der Ferulan Server, und stimmt der Port (ServerPort)?",
       .English = "Connection refused: nothing accepts connections at 127.0.0.1:%port. Is the "
                  "Ferulan Server running, and is the port (ServerPort) right?"},
      {.Name = "wrong password",
       .Peer = pkReference,
       .Password = kWrongPassword,
       .FailedStep = 2,
       .German = "Anmeldung abgelehnt: Benutzername oder Passwort falsch (Benutzer \"lehrer\").",
       .English = "Login refused: wrong user name or password (user \"lehrer\")."},
      {.Name = "unknown host",
       .Peer = pkClosedPort,
       .Address = kUnknownHost,
       .FailedStep = 0,
       .German = "Der Name ferulan-test.invalid ist unbekannt: Kein Namensdienst kennt ihn. "
                 "Stimmt die Server-Adresse (ServerAddress)?",
       .English = "The name ferulan-test.invalid is unknown: no name service knows it. Is the "
                  "server address (ServerAddress) right?"},
      {.Name = "stalled server",
       .Peer = pkSilent,
       .Wait = "1",
       .FailedStep = 2,
       .German = "Keine Antwort innerhalb von 1 s.",
       .English = "No answer within 1 s."},
      {.Name = "unknown plan file",
       .Peer = pkReference,
       .File = kUnknownFile,
       .FailedStep = 3,
       .German = std::string("Der Server hat den Aufruf der Plandatei ") + kUnknownFile +
                 " abgelehnt: Die Plandatei " + kUnknownFile + " ist nicht bekannt.",
       .English = std::string("The server refused the call for plan file ") + kUnknownFile +
                  ": Die Plandatei " + kUnknownFile + " ist nicht bekannt."},
      {.Name = "client version too old for the server",
       .Peer = pkReferenceForNewerOnly,
       .FailedStep = 2,
       .German = "Client-Version abgelehnt: Der Server nimmt die Client-Version 6.0.173 nicht "
                 "mehr an. Bitte aktualisieren Sie den Ferulan InfoServer.",
       .English = "Client version refused: the server no longer takes client version 6.0.173. "
                  "Please update the Ferulan InfoServer."},
      {.Name = "client version too new for the server",
       .Peer = pkScript,
       .Script = {RefuseLogin(7)},
       .FailedStep = 2,
       .German = version_newer,
       .English = "Client version refused: the server does not know client version 6.0.173 "
                  "yet. Please update the Ferulan Server."},
      {.Name = "server ends the connection at the login",
       .Peer = pkScript,
       .Script = {[](TLoopbackConnection& c) { c.Close(); }},
       .FailedStep = 2,
       .German = "Der Server hat die Verbindung beendet, ohne zu antworten.",
       .English = "The server ended the connection without an answer."},
      {.Name = "page call stalls",
       .Peer = pkScript,
       .Script = {Login(Session(1))},
       .Wait = "1",
       .FailedStep = 3,
       .German = "Keine Antwort innerhalb von 1 s.",
       .English = "No answer within 1 s."},
      {.Name = "answer without a page",
       .Peer = pkScript,
       .Script = {Login(Session(1)), Call({})},
       .FailedStep = 3,
       .German = "Die Antwort des Servers enthält keine Seite.",
       .English = "The server's answer holds no page."},
      {.Name = "logoff stalls",
       .Peer = pkScript,
       .Script = {Login(Session(1)), Call({0, 0, index_page})},
       .Wait = "1",
       .FailedStep = 4,
       .German = "Keine Antwort innerhalb von 1 s.",
       .English = "No answer within 1 s."},
      {.Name = "no plan file configured",
       .Peer = pkReference,
       .File = kNullFile,
       .FailedStep = 3,
       .German = "In der Konfiguration ist keine Plandatei eingetragen (FileID).",
       .English = "The configuration names no plan file (FileID)."},
      {.Name = "no server address configured",
       .Peer = pkClosedPort,
       .Address = "",
       .FailedStep = 0,
       .German = "In der Konfiguration ist keine Server-Adresse eingetragen (ServerAddress).",
       .English = "The configuration names no server address (ServerAddress)."},
  };
}

// The peer of a case, for as long as the case runs.
struct TPeer {
  std::unique_ptr<TReferenceServer> Reference;
  std::unique_ptr<TLoopbackServer> Silent;
  std::unique_ptr<TCentralServer> Scripted;
  uint16_t Port = 0;
};

std::unique_ptr<TPeer> StartPeer(const TCase& c) {
  auto peer = std::make_unique<TPeer>();
  switch (c.Peer) {
    case pkReference:
    case pkReferenceForNewerOnly:
      peer->Reference = std::make_unique<TReferenceServer>(
          c.Peer == pkReference ? TRefVersion{6, 0, 0} : TRefVersion{7, 0, 0});
      peer->Port = peer->Reference->Port();
      break;
    case pkClosedPort:
      peer->Port = ClosedLoopbackPort();
      break;
    case pkSilent:
      peer->Silent = std::make_unique<TLoopbackServer>();
      peer->Port = peer->Silent->Port();
      break;
    case pkScript:
      peer->Scripted = std::make_unique<TCentralServer>(std::vector<TScript>{c.Script});
      peer->Port = peer->Scripted->Port();
      break;
  }
  return peer;
}

std::string WithPort(std::string text, uint16_t port) {
  const size_t at = text.find("%port");
  if (at != std::string::npos) text.replace(at, 5, std::to_string(port));
  return text;
}

class ConnectionTestTest : public ConfigToolTest {
 protected:
  // Writes the connection settings into the configuration file.
  void Configure(const TCase& c, uint16_t port, TLanguage language) {
    TFRLInfoServerOptions options = LoadedOptions();
    options.SetServerAddress(c.Address);
    options.SetServerPort(port);
    options.SetUsername(c.User);
    options.SetPassword(c.Password);
    options.SetFileID(*TGUID::Parse(c.File));
    options.SetLanguage(LanguageCode(language));
    options.SavePreferences();
  }

  // Runs the case's test in `language` and compares the whole report.
  void RunCase(const TCase& c, TLanguage language) {
    SCOPED_TRACE(std::string(c.Name) + " in " + LanguageCode(language));
    const std::unique_ptr<TPeer> peer = StartPeer(c);
    Configure(c, peer->Port, language);
    const TEnvironmentVariable wait("FERULAN_EXCHANGE_TIMEOUT", c.Wait);
    const TRun run = RunTool({"test-connection"}, "", FERULAN_CONFIG_PROGRAM);

    const TWords words = WordsOf(language, c.Address, peer->Port, c.User, c.File, c.Wait);
    const std::string message = WithPort(language == lgGerman ? c.German : c.English, peer->Port);
    EXPECT_EQ(Normalised(run.Out), ExpectedReport(words, c.FailedStep, message)) << run.Out;
    EXPECT_EQ(run.Code, c.FailedStep == 5 ? 0 : 1);
    EXPECT_EQ(run.Err, "");
    EXPECT_FALSE(Contains(run.Out + run.Err, c.Password)) << "the password was shown";
  }
};

TEST_F(ConnectionTestTest, EachCaseReportsItsStepsAndItsOwnMessageInGermanAndEnglish) {
  for (const TCase& c : Cases()) {
    RunCase(c, lgGerman);
    RunCase(c, lgEnglish);
  }
}

// The page call is the one the gateway makes for "?type=index": custom call
// 5 with the configured plan file, the index page in HTML from today on,
// and nothing else set.
TEST_F(ConnectionTestTest, TheIndexPageCallIsTheGatewaysCallForTheIndex) {
  TReferenceServer server;
  TCase c{.Name = "ok", .Peer = pkReference};
  Configure(c, server.Port(), lgGerman);
  const TDateTime before = Date();
  const TRun run = RunTool({"test-connection"});
  const TDateTime after = Date();
  ASSERT_EQ(run.Code, 0) << run.Out;

  const std::vector<TReceivedPageCall> received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].FileID, *TGUID::Parse(kDemoFile));
  EXPECT_FALSE(received[0].Json);
  TFRLPageCall expected;
  expected.RequestType = rtIndex;
  expected.Format = ctHTML;
  expected.ContentType = ctIndex;
  expected.FileText = kDemoFile;
  const TDateTime day = received[0].Call.StartDate;
  EXPECT_TRUE(day == before || day == after) << day;
  expected.StartDate = day;
  EXPECT_EQ(received[0].Call, expected);
}

// Without a language file for the configuration's language (or none found
// beside the program) the report is German.
TEST_F(ConnectionTestTest, WithoutALanguageFileTheReportIsGerman) {
  const TCase refused{.Name = "refused", .Peer = pkClosedPort};
  const uint16_t port = ClosedLoopbackPort();
  Configure(refused, port, lgEnglish);
  const TRun run = RunTool({"test-connection"}, "", "");
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(Contains(run.Out, "Verbindung abgelehnt: An 127.0.0.1:" + std::to_string(port)))
      << run.Out;
}

// --- the language file ---------------------------------------------------------------

std::string ShippedFile(const std::string& name) {
  return std::string(HALVERN_SOURCE_DIR) + "/i18n/" + name;
}

TEST(ConfigToolLanguageFile, TheShippedFileIsWhatItsListGives) {
  const std::string list = ReadFileText(ShippedFile("translations/ferulan-config.EN.txt"));
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(ReadFileText(ShippedFile("ferulan-config.EN.lng")),
            LanguageFileFromList(ParseTranslationList(list)))
      << "run ferulan-make-lng on the list";
}

// The English file translates exactly the texts of the report, each keeping
// the values the German text fills in.
TEST(ConfigToolLanguageFile, TheEnglishFileTranslatesExactlyTheReportsTexts) {
  THalvernI18nManager manager;
  manager.LoadStrings(ShippedFile("ferulan-config.EN.lng"));
  const std::vector<const char*> texts = ConnectionTestTexts();
  EXPECT_EQ(manager.Strings().size(), texts.size());
  const std::regex placeholder("%s");
  const auto count = [&](const std::string& s) {
    return std::distance(std::sregex_iterator(s.begin(), s.end(), placeholder),
                         std::sregex_iterator());
  };
  for (const char* text : texts) {
    ASSERT_TRUE(manager.Strings().contains(THalvernI18nManager::GetStringHash(text))) << text;
    EXPECT_EQ(count(manager.Translate(text)), count(text)) << text;
  }
}

// --- the built program ------------------------------------------------------------------

TEST_F(ConnectionTestTest, TheProgramFindsTheEnglishFileBesideItAndExitsWithZero) {
  TReferenceServer server;
  const TCase c{.Name = "ok", .Peer = pkReference};
  Configure(c, server.Port(), lgEnglish);
  const TEnvironmentVariable wait("FERULAN_EXCHANGE_TIMEOUT", std::nullopt);
  const TRun run = RunProgram({"test-connection"}, "");
  const TWords words = WordsOf(lgEnglish, c.Address, server.Port(), c.User, c.File, "60");
  EXPECT_EQ(Normalised(run.Out), ExpectedReport(words, 5, "")) << run.Out << run.Err;
  EXPECT_EQ(run.Code, 0);
}

TEST_F(ConnectionTestTest, TheProgramExitsWithOneWhenAStepFails) {
  const TCase refused{.Name = "refused", .Peer = pkClosedPort};
  Configure(refused, ClosedLoopbackPort(), lgGerman);
  const TRun run = RunProgram({"test-connection"}, "");
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(Contains(run.Out, "Verbindung abgelehnt")) << run.Out;
  EXPECT_TRUE(run.Out.ends_with("Der Verbindungstest wurde abgebrochen.\n")) << run.Out;
}

// A file that does not load is reported as `show` reports it, and nothing
// is tried.
TEST_F(ConnectionTestTest, AFileThatDoesNotLoadEndsTheTestBeforeItStarts) {
  WriteFileText(ConfigFile(), kBrokenFile);
  const TRun run = RunTool({"test-connection"}, "", FERULAN_CONFIG_PROGRAM);
  EXPECT_EQ(run.Code, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_TRUE(Contains(run.Err, ConfigFile() + ":4:5: not well-formed XML")) << run.Err;
  EXPECT_TRUE(Contains(run.Err, "'ferulan-config check' names every problem")) << run.Err;
}

TEST_F(ConnectionTestTest, HelpListsTheCommandAndExtraArgumentsAreRefused) {
  const TRun help = RunTool({"--help"});
  EXPECT_TRUE(Contains(help.Out, "ferulan-config [--file PATH] test-connection\n")) << help.Out;
  EXPECT_TRUE(Contains(help.Out, "\n  test-connection\n")) << help.Out;
  const TRun extra = RunTool({"test-connection", "now"});
  EXPECT_EQ(extra.Code, 2);
  EXPECT_TRUE(Contains(extra.Err, "'test-connection' takes no arguments")) << extra.Err;
}

}  // namespace
