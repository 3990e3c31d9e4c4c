// nginx in front of two ferulan-infoserver hosts, as a school runs it: the
// shipped deploy/nginx-ferulan.conf, changed only in the ports that loopback
// needs, included from a small main configuration in a temporary folder.
// Covers the pages and status lines that reach the pupil through nginx, the
// load shared by both hosts, the client address in the gateway's request log
// (nginx's view of it, never a forged one), and the request nginx sends to a
// host: HTTP/1.1 on one kept connection with X-Forwarded-For overwritten.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/DemoSchool.h"
#include "host/HostProcess.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "support/TextHelpers.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr const char* kNginxProgram = "/usr/sbin/nginx";
constexpr const char* kLoopback = "127.0.0.1";

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Polls `condition` until it holds or kGuardTime has passed.
bool Eventually(const std::function<bool()>& condition) {
  const auto give_up = TClock::now() + kGuardTime;
  while (!condition()) {
    if (TClock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// --- the configuration --------------------------------------------------------------

struct TLineReplacement {
  std::string Line;  // an active line of the deploy file, without its indentation
  std::string Replacement;
};

// `text` with every replacement applied to the one active (not commented)
// line that reads exactly its Line. A line that is missing or appears twice
// throws: the deploy file and this test must not drift apart unnoticed.
std::string ReplaceLines(const std::string& text,
                         const std::vector<TLineReplacement>& replacements) {
  std::string result;
  std::vector<int> hits(replacements.size(), 0);
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(begin, end - begin);
    const size_t first = line.find_first_not_of(" \t");
    const size_t last = line.find_last_not_of(" \t\r\n");
    const std::string content =
        first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    for (size_t index = 0; index < replacements.size(); ++index) {
      if (content != replacements[index].Line) continue;
      ++hits[index];
      line = line.substr(0, first) + replacements[index].Replacement + "\n";
    }
    result += line;
    begin = end;
  }
  for (size_t index = 0; index < replacements.size(); ++index) {
    if (hits[index] != 1) {
      throw std::runtime_error("deploy/nginx-ferulan.conf has the line \"" +
                               replacements[index].Line + "\" " + std::to_string(hits[index]) +
                               " times instead of once");
    }
  }
  return result;
}

// The deploy file as the school copies it, with the hosts' and nginx's
// ports moved to the ones this test uses on loopback.
std::string LoopbackDeployFile(uint16_t first_host, uint16_t second_host, uint16_t nginx_port) {
  const fs::path deploy_file = fs::path(FERULAN_DEPLOY_FOLDER) / "nginx-ferulan.conf";
  if (!fs::exists(deploy_file)) throw std::runtime_error(deploy_file.string() + " is missing");
  const std::string host = std::string("server ") + kLoopback + ":";
  return ReplaceLines(ReadFileText(deploy_file.string()),
                      {{"server 127.0.0.1:8080 max_fails=3 fail_timeout=10s;",
                        host + std::to_string(first_host) + " max_fails=3 fail_timeout=10s;"},
                       {"server 127.0.0.1:8081 max_fails=3 fail_timeout=10s;",
                        host + std::to_string(second_host) + " max_fails=3 fail_timeout=10s;"},
                       {"listen 80;", std::string("listen ") + kLoopback + ":" +
                                          std::to_string(nginx_port) + ";"}});
}

// A main configuration that keeps every file of nginx inside `folder` and
// takes the deploy file's blocks into `http` as conf.d does.
std::string MainConfiguration(const fs::path& folder, const std::string& included_file) {
  const auto in_folder = [&folder](const std::string& name) {
    return "\"" + (folder / name).string() + "\"";
  };
  std::string text;
  // A master started by root runs its workers as "nobody", which cannot
  // enter the private temporary folder.
  if (geteuid() == 0) text += "user root;\n";
  text += "daemon off;\n";
  text += "worker_processes 1;\n";
  text += "pid " + in_folder("nginx.pid") + ";\n";
  text += "error_log " + in_folder("error.log") + " info;\n";
  // Room for the bursts below: each of their requests holds a client and an
  // upstream connection at once.
  text += "events {\n    worker_connections 256;\n}\n";
  text += "http {\n";
  text += "    access_log " + in_folder("access.log") + ";\n";
  text += "    client_body_temp_path " + in_folder("client_body") + ";\n";
  text += "    proxy_temp_path " + in_folder("proxy") + ";\n";
  text += "    fastcgi_temp_path " + in_folder("fastcgi") + ";\n";
  text += "    uwsgi_temp_path " + in_folder("uwsgi") + ";\n";
  text += "    scgi_temp_path " + in_folder("scgi") + ";\n";
  text += "    include \"" + included_file + "\";\n";
  text += "}\n";
  return text;
}

// --- the nginx process ------------------------------------------------------------------

// nginx started with `configuration` in its own process group, running until
// the object ends. The constructor checks the configuration with `nginx -t`
// first and returns when nginx accepts connections on `port`.
class TNginxProcess {
 public:
  TNginxProcess(const fs::path& folder, const std::string& configuration, uint16_t port)
      : FFolder(folder) {
    const std::string configuration_file = (folder / "nginx.conf").string();
    WriteFileText(configuration_file, configuration);
    const std::vector<std::string> arguments = {"-p", folder.string() + "/", "-c",
                                                configuration_file};
    std::vector<std::string> test_arguments = {"-t"};
    test_arguments.insert(test_arguments.end(), arguments.begin(), arguments.end());
    const TProgramResult test = RunProgram(kNginxProgram, test_arguments);
    if (test.ExitCode != 0) {
      throw std::runtime_error("nginx -t refused the configuration:\n" + test.Errors + test.Output +
                               "\n" + configuration + Included());
    }
    Start(arguments);
    if (!Eventually([&] { return Ended() || !ConnectionRefused(kLoopback, port); }) || Ended()) {
      Stop();
      throw std::runtime_error("nginx did not start listening on port " + std::to_string(port) +
                               ":\n" + Messages());
    }
  }
  ~TNginxProcess() { Stop(); }
  TNginxProcess(const TNginxProcess&) = delete;
  TNginxProcess& operator=(const TNginxProcess&) = delete;

  // SIGQUIT lets nginx finish and close its connections; whatever of its
  // process group is still there after kGuardTime is killed.
  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGQUIT);
    Eventually([this] { return Ended(); });
    // The ended master stays a zombie until it is reaped below, so the group
    // id cannot have been handed to anyone else yet.
    kill(-FPid, SIGKILL);
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = -1;
  }

  // nginx's own output and error log, for failure messages.
  std::string Messages() const {
    return ReadFileText((FFolder / "nginx.out").string()) +
           ReadFileText((FFolder / "error.log").string());
  }

 private:
  void Start(const std::vector<std::string>& arguments) {
    // Everything the child needs is built before fork.
    std::vector<std::string> strings = {kNginxProgram};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string output_file = (FFolder / "nginx.out").string();
    const int output = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output < 0) throw std::runtime_error("cannot create " + output_file);
    const pid_t parent = getpid();
    FPid = fork();
    if (FPid == 0) {
      // Its own group, so that the workers can be killed with the master;
      // and the master must not outlive a test that crashes.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(output, STDOUT_FILENO);
      dup2(output, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(output);
    if (FPid < 0) throw std::runtime_error("fork failed");
    setpgid(FPid, FPid);
  }

  // Whether the master has ended; it is left unreaped.
  bool Ended() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
  }

  std::string Included() const { return ReadFileText((FFolder / "ferulan.conf").string()); }

  fs::path FFolder;
  pid_t FPid = -1;
};

// nginx on a free loopback port with the deploy file in front of two hosts.
class TNginxFront {
 public:
  TNginxFront(uint16_t first_host, uint16_t second_host) : FPort(ClosedLoopbackPort()) {
    const std::string included_file = FFolder.File("ferulan.conf");
    WriteFileText(included_file, LoopbackDeployFile(first_host, second_host, FPort));
    FProcess = std::make_unique<TNginxProcess>(
        FFolder.Path(), MainConfiguration(FFolder.Path(), included_file), FPort);
  }

  // GET /ferulan?`query` through nginx on a connection of its own.
  THttpAnswer Get(const std::string& query, const std::vector<std::string>& headers = {}) const {
    THttpClient client(kLoopback, FPort);
    client.Send(HttpRequest("GET", "/ferulan?" + query, headers));
    return client.ReadAnswer();
  }

  // Sends every request on a connection of its own before reading any
  // answer, so that all of them reach nginx within the same moment; returns
  // the status of each answer in the order of `requests`.
  std::vector<int> Burst(const std::vector<std::string>& requests) const {
    std::vector<std::unique_ptr<THttpClient>> clients;
    for (const std::string& request : requests) {
      clients.push_back(std::make_unique<THttpClient>(kLoopback, FPort));
      clients.back()->Send(request);
    }
    std::vector<int> statuses;
    for (const auto& client : clients) statuses.push_back(client->ReadAnswer().Status);
    return statuses;
  }

  std::string Messages() const { return FProcess->Messages(); }

 private:
  TTempFolder FFolder;
  uint16_t FPort;
  std::unique_ptr<TNginxProcess> FProcess;
};

// --- the school behind nginx --------------------------------------------------------------

// The demo school with two hosts that both believe nginx's X-Forwarded-For,
// each writing its own access log, and nginx in front of both.
class NginxFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kNginxProgram))
        << kNginxProgram << " is missing: install nginx-light to run these tests";
    FSchool = std::make_unique<TDemoSchool>(TDemoSchool::TSettings{
        .InfoServerArguments = HostArguments(FirstAccessLog()), .RequestLog = true});
    FSecondHost = FSchool->StartAnotherHost(HostArguments(SecondAccessLog()));
    FNginx = std::make_unique<TNginxFront>(FSchool->Host().Port(), FSecondHost->Port());
  }

  std::string FirstAccessLog() const { return FLogs.File("first-host.log"); }
  std::string SecondAccessLog() const { return FLogs.File("second-host.log"); }

  static std::vector<std::string> HostArguments(const std::string& access_log) {
    return {"--trusted-proxy", kLoopback, "--access-log", access_log};
  }

  TTempFolder FLogs;
  std::unique_ptr<TDemoSchool> FSchool;
  std::unique_ptr<THostProcess> FSecondHost;
  std::unique_ptr<TNginxFront> FNginx;
};

struct TPageCase {
  std::string Name;
  std::string Query;
  std::string StatusLine;  // without CR LF
  std::string ContentType;
  std::string Present;
};

TEST_F(NginxFrontTest, PagesAndStatusLinesReachTheClientUnchanged) {
  const std::vector<TPageCase> cases = {
      {"ClassList", "type=class", "HTTP/1.1 200 OK", "text/html; charset=utf-8",
       "<h1>Klassen</h1>"},
      {"ClassTimetable", "type=class&name=5a", "HTTP/1.1 200 OK", "text/html; charset=utf-8",
       "<h1>Stundenplan Klasse 5a</h1>"},
      {"JsonFeed", "type=lessons", "HTTP/1.1 200 OK", "application/json; charset=utf-8",
       "\"kind\":\"lessons\""},
      // nginx passes the server's own status code and text on as they are.
      {"UnknownClassMarker", "type=class&name=9z", "HTTP/1.1 902 Not found",
       "text/html; charset=utf-8", "Die Klasse &quot;9z&quot; ist nicht bekannt."},
  };
  for (const TPageCase& page : cases) {
    SCOPED_TRACE(page.Name);
    const THttpAnswer answer = FNginx->Get(page.Query);
    EXPECT_EQ(StatusLine(answer), page.StatusLine) << FNginx->Messages();
    EXPECT_EQ(answer.Header("Content-Type"), page.ContentType);
    EXPECT_TRUE(Contains(answer.Body, page.Present)) << answer.Body;
  }
}

TEST_F(NginxFrontTest, BothHostsServeAShareOfTheRequests) {
  constexpr size_t kRequests = 8;
  for (size_t request = 0; request < kRequests; ++request) {
    ASSERT_EQ(FNginx->Get("type=class&name=5a").Status, 200) << FNginx->Messages();
  }
  const std::string call = " GET /ferulan?type=class&name=5a ";
  size_t first = 0;
  size_t second = 0;
  // A host writes its access-log line after the answer has left it.
  const bool all_logged = Eventually([&] {
    first = CountOf(ReadFileText(FirstAccessLog()), call);
    second = CountOf(ReadFileText(SecondAccessLog()), call);
    return first + second >= kRequests;
  });
  EXPECT_TRUE(all_logged) << first << " + " << second;
  // Every request reached exactly one host, and each host got some.
  EXPECT_EQ(first + second, kRequests);
  EXPECT_GE(first, 1u);
  EXPECT_GE(second, 1u);
}

// A stopped host is passed over: every page comes from the other one, and
// nginx gives up on the stopped host after a few refused connections
// instead of trying it for every other request.
TEST_F(NginxFrontTest, AStoppedHostIsPassedOverAndEveryPageIsServed) {
  FSecondHost.reset();
  constexpr size_t kRequests = 12;
  for (size_t request = 0; request < kRequests; ++request) {
    ASSERT_EQ(FNginx->Get("type=class&name=5a").Status, 200) << FNginx->Messages();
  }
  const size_t refused = CountOf(FNginx->Messages(), "connect() failed (111: Connection refused)");
  EXPECT_GE(refused, 1u) << FNginx->Messages();
  EXPECT_LE(refused, 3u) << FNginx->Messages();
}

// The deploy file slows down password guessing: requests that carry
// credentials, as the login form's POST or as PASSWORD in the query, count
// against their address, 5 a second with a burst of 20, and the rest of a
// burst gets nginx's 429. Pages without credentials are never counted.
TEST_F(NginxFrontTest, LoginBurstBeyondTheLimitIsRefusedWhilePagesPass) {
  constexpr size_t kBurst = 60;
  constexpr size_t kAllowedAtOnce = 1 + 20;

  std::vector<std::string> pages(kBurst, HttpRequest("GET", "/ferulan?type=class&name=5a"));
  const std::vector<int> page_statuses = FNginx->Burst(pages);
  EXPECT_EQ(static_cast<size_t>(std::count(page_statuses.begin(), page_statuses.end(), 200)),
            kBurst)
      << FNginx->Messages();

  std::vector<std::string> logins;
  for (size_t guess = 0; guess < kBurst; ++guess) {
    const std::string password = "PASSWORD=guess" + std::to_string(guess);
    logins.push_back(
        guess % 2 == 0
            ? HttpRequest("POST", "/ferulan?type=class&name=5a",
                          {"Content-Type: application/x-www-form-urlencoded"},
                          "USERNAME=schueler&" + password)
            : HttpRequest("GET", "/ferulan?type=class&name=5a&USERNAME=schueler&" + password));
  }
  const std::vector<int> login_statuses = FNginx->Burst(logins);
  const auto refused =
      static_cast<size_t>(std::count(login_statuses.begin(), login_statuses.end(), 429));
  // The burst allowance passes at once (a little more refills while the
  // burst is sent); everything beyond it is refused by nginx.
  EXPECT_GE(kBurst - refused, kAllowedAtOnce) << FNginx->Messages();
  EXPECT_GE(refused, kBurst / 4) << FNginx->Messages();
  EXPECT_NE(login_statuses.front(), 429);
  // Both ways of sending a password are counted.
  bool post_refused = false;
  bool get_refused = false;
  for (size_t guess = 0; guess < kBurst; ++guess) {
    if (login_statuses[guess] != 429) continue;
    (guess % 2 == 0 ? post_refused : get_refused) = true;
  }
  EXPECT_TRUE(post_refused);
  EXPECT_TRUE(get_refused);
}

struct TAddressCase {
  std::string Name;
  bool ThroughNginx;  // otherwise straight to a host, from its trusted proxy address
  std::vector<std::string> Headers;
  std::string LoggedAddress;
  // Each case asks for another week, so that its log lines can be told apart.
  std::string Query;
};

// The gateway's "Response" line of the call with `query`; "" when there is none.
std::string ResponseLine(const std::string& log, const std::string& query) {
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find("\r\n", begin);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(begin, end - begin);
    if (line.starts_with("Response ") && Contains(line, " " + query + " - ")) return line;
    begin = end + 2;
  }
  return {};
}

TEST_F(NginxFrontTest, RequestLogShowsTheAddressNginxSawNeverAForgedOne) {
  const std::vector<TAddressCase> cases = {
      {"ThroughNginx", true, {}, "127.0.0.1", "type=class&name=5a&week=-1"},
      {"ForgedHeaderThroughNginx",
       true,
       {"X-Forwarded-For: 203.0.113.9"},
       "127.0.0.1",
       "type=class&name=5a&week=-2"},
      {"TrustedProxyStraightToAHost",
       false,
       {"X-Forwarded-For: 203.0.113.7"},
       "203.0.113.7",
       "type=class&name=5a&week=-3"},
  };
  const std::string log_file = FSchool->RequestLogFile();
  for (const TAddressCase& address : cases) {
    SCOPED_TRACE(address.Name);
    const THttpAnswer answer = address.ThroughNginx
                                   ? FNginx->Get(address.Query, address.Headers)
                                   : Get(FSchool->Host(), address.Query, address.Headers);
    ASSERT_EQ(answer.Status, 200) << FNginx->Messages();
    // The gateway writes the call's address into the line of its response,
    // after the answer has left. Waiting for it also keeps the two hosts from
    // writing into their shared request log at once, where a line would be lost.
    std::string line;
    const bool logged = Eventually([&] {
      line = ResponseLine(RequestLogText(log_file), address.Query);
      return !line.empty();
    });
    ASSERT_TRUE(logged) << RequestLogText(log_file);
    EXPECT_TRUE(Contains(line, " - " + address.LoggedAddress + " " + address.Query + " - "))
        << line;
  }
  EXPECT_FALSE(Contains(RequestLogText(log_file), "203.0.113.9"));
}

// --- what nginx sends to a host --------------------------------------------------------------

// Answers every request of the connection with a short page and keeps the
// connection open, as a host does after a JSON answer.
void AnswerEveryRequest(TLoopbackConnection& connection) {
  std::string head;
  for (;;) {
    const std::string byte = connection.ReadBytes(1);
    if (byte.empty()) return;
    head += byte;
    if (!head.ends_with("\r\n\r\n")) continue;
    head.clear();
    if (!connection.Write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Content-Length: 2\r\n\r\n{}")) {
      return;
    }
  }
}

TEST(NginxUpstreamRequestTest, OneKeptConnectionCarriesOnlyTheAddressNginxSaw) {
  ASSERT_TRUE(fs::exists(kNginxProgram))
      << kNginxProgram << " is missing: install nginx-light to run these tests";
  TLoopbackServer host(AnswerEveryRequest);
  TNginxFront nginx(host.Port(), host.Port());
  constexpr size_t kRequests = 3;
  for (size_t request = 0; request < kRequests; ++request) {
    const THttpAnswer answer = nginx.Get("type=lessons", {"X-Forwarded-For: 203.0.113.9"});
    ASSERT_EQ(answer.Status, 200) << nginx.Messages();
    EXPECT_EQ(answer.Body, "{}");
  }
  EXPECT_EQ(host.ConnectionCount(), 1);
  const std::string received = host.Received(0);
  EXPECT_EQ(CountOf(received, "GET /ferulan?type=lessons HTTP/1.1\r\n"), kRequests) << received;
  EXPECT_EQ(CountOf(received, "\r\nHost: 127.0.0.1\r\n"), kRequests) << received;
  EXPECT_EQ(CountOf(received, "\r\nX-Forwarded-For: 127.0.0.1\r\n"), kRequests) << received;
  EXPECT_EQ(CountOf(received, "X-Forwarded-For:"), kRequests) << received;
  EXPECT_FALSE(Contains(received, "203.0.113.9")) << received;
  EXPECT_FALSE(Contains(received, "Connection:")) << received;
}

}  // namespace
