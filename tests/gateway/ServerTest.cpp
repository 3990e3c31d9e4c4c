// The server object: the version record, the request log of load, calls,
// reload and unload, the reload of the configuration file with its failures,
// a start with a file that cannot be loaded, the monitor's interval, and
// calls served while the configuration reloads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/HalvernText.h"
#include "gateway/FRLInfoServer.h"
#include "support/Environment.h"
#include "support/Eventually.h"
#include "support/FakeControlBlock.h"
#include "support/TempFolder.h"
#include "support/TextHelpers.h"

namespace {

// The request log's lines, decoded from UTF-16LE; empty when there is no file.
std::vector<std::string> LogLines(const std::string& file_name) {
  const std::string bytes = ReadFileText(file_name);
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  std::vector<std::string> lines;
  const std::string text = Utf16ToUtf8(units);
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the last line is not ended by CR LF";
  return lines;
}

class ServerTest : public ::testing::Test {
 protected:
  // Writes the configuration file with `sites_path` and the log settings.
  void WriteConfiguration(const std::string& sites_path, bool log_active,
                          uint32_t poll_time = 60000) {
    TFRLInfoServerOptions options(false);
    options.SetServerAddress("127.0.0.1");
    options.SetServerPort(1);
    options.SetPollTime(poll_time);
    options.SetSitesPath(sites_path);
    options.LogOptions().SetIsActive(log_active);
    options.LogOptions().SetFilePath(LogFile());
    options.SavePreferences();
  }

  std::string LogFile() const { return FFolders.File("requests.log"); }

  // One call asking for the diagnostic page, which needs no central server.
  static std::string ServeHello(TFRLInfoServer& server, uint32_t* result = nullptr) {
    TFakeCall call;
    call.QueryString = "debug=hello";
    call.Variables["REMOTE_ADDR"] = "192.0.2.7";
    EXTENSION_CONTROL_BLOCK block = call.Block();
    const uint32_t status = server.HandleRequest(block);
    if (result != nullptr) *result = status;
    return call.Written();
  }

  TGatewayFolders FFolders;
};

TEST_F(ServerTest, ExtensionVersionIsTwoPointZeroWithItsDescription) {
  HSE_VERSION_INFO version;
  std::memset(&version, 0x55, sizeof(version));
  ASSERT_TRUE(TFRLInfoServer::GetExtensionVersion(version));
  EXPECT_EQ(version.dwExtensionVersion, 0x00020000u);
  EXPECT_STREQ(version.lpszExtensionDesc, "ferulan 6 InfoServer");
  for (size_t i = std::strlen("ferulan 6 InfoServer"); i < sizeof(version.lpszExtensionDesc); ++i) {
    ASSERT_EQ(version.lpszExtensionDesc[i], '\0') << "not NUL-padded at " << i;
  }
}

TEST_F(ServerTest, WithLoggingInactiveNothingIsWritten) {
  WriteConfiguration("/nowhere", false);
  {
    TFRLInfoServer server;
    uint32_t result = 0;
    EXPECT_TRUE(Contains(ServeHello(server, &result), "HTTP/1.1 200 OK"));
    EXPECT_EQ(result, HSE_STATUS_SUCCESS);
    server.ConfigurationFileChanged(FFolders.ConfigurationFile(), fmnModified);
  }
  EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(ServerTest, WithLoggingActiveLoadCallsAndUnloadAreLogged) {
  WriteConfiguration("/nowhere", true);
  {
    TFRLInfoServer server;
    server.Start();
    ServeHello(server);
    ServeHello(server);
    server.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }
  const std::vector<std::string> lines = LogLines(LogFile());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(Contains(lines[0], ": Der Ferulan 6 INFOSERVER wurde in den Speicher geladen."));
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(lines[1 + 2 * call].rfind("Request ", 0), 0u) << lines[1 + 2 * call];
    EXPECT_EQ(lines[2 + 2 * call].rfind("Response ", 0), 0u) << lines[2 + 2 * call];
  }
  EXPECT_TRUE(Contains(lines[5], ": Der Ferulan 6 INFOSERVER wurde aus dem Speicher geladen."));
}

TEST_F(ServerTest, ReloadTakesTheNewValuesAndLogsIt) {
  WriteConfiguration("/first", true);
  TFRLInfoServer server;
  server.Start();
  const auto before = server.Options();
  WriteConfiguration("/second", true);
  server.ConfigurationFileChanged(FFolders.ConfigurationFile(), fmnModified);
  EXPECT_EQ(server.Options()->SitesPath(), "/second");
  // A request that started before the reload keeps what it started with.
  EXPECT_EQ(before->SitesPath(), "/first");
  const std::vector<std::string> lines = LogLines(LogFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(Contains(lines[1],
                       ": Es wurde eine Änderung in der Konfigurationsdatei "
                       "festgestellt. Sie wird neu geladen."));
}

TEST_F(ServerTest, FailedReloadKeepsTheLastGoodConfigurationUntilTheFileIsFixed) {
  WriteConfiguration("/good", true);
  TFRLInfoServer server;
  struct TBadFile {
    const char* Name;
    const char* Text;
  };
  const TBadFile bad_files[] = {
      {"malformed XML", "<Preferences><InfoServerConfiguration>"},
      {"port not a number",
       "<Preferences><InfoServerConfiguration>"
       "<Entry Name=\"SitesPath\" Value=\"/bad\"/><Entry Name=\"ServerPort\" Value=\"eighty\"/>"
       "</InfoServerConfiguration></Preferences>"},
  };
  for (const TBadFile& bad : bad_files) {
    SCOPED_TRACE(bad.Name);
    WriteFileText(FFolders.ConfigurationFile(), bad.Text);
    server.ConfigurationFileChanged(FFolders.ConfigurationFile(), fmnModified);
    EXPECT_EQ(server.Options()->SitesPath(), "/good");
    EXPECT_EQ(server.Options()->ServerPort(), 1u);
    EXPECT_TRUE(Contains(LogLines(LogFile()).back(), "Die Konfigurationsdatei konnte nicht"));
  }
  WriteConfiguration("/fixed", true);
  server.ConfigurationFileChanged(FFolders.ConfigurationFile(), fmnModified);
  EXPECT_EQ(server.Options()->SitesPath(), "/fixed");
}

TEST_F(ServerTest, RemovedFileReloadsWithoutChangingAnything) {
  WriteConfiguration("/kept", false);
  TFRLInfoServer server;
  std::filesystem::remove(FFolders.ConfigurationFile());
  server.ConfigurationFileChanged(FFolders.ConfigurationFile(), fmnRemoved);
  EXPECT_EQ(server.Options()->SitesPath(), "/kept");
  EXPECT_EQ(server.Options()->ServerAddress(), "127.0.0.1");
}

TEST_F(ServerTest, MonitorWatchesTheFileAtThePollTimeButNeverBelowOneSecond) {
  struct TCase {
    uint32_t PollTime;
    uint32_t Interval;
  };
  for (const TCase& c : {TCase{1, 1000}, TCase{999, 1000}, TCase{1000, 1000}, TCase{5000, 5000}}) {
    SCOPED_TRACE(c.PollTime);
    WriteConfiguration("", false, c.PollTime);
    TFRLInfoServer server;
    server.Start();
    EXPECT_EQ(server.FileMonitor().Interval(), c.Interval);
    EXPECT_TRUE(server.FileMonitor().Active());
    EXPECT_FALSE(server.FileMonitor().Synchronized());
  }
}

// The threads of this process.
size_t ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// Creating the server starts nothing; Start starts the closer, the pool's
// keep-alive (when there is a pool) and the file monitor; Stop ends them.
TEST_F(ServerTest, ThreadsRunFromStartToStop) {
  WriteConfiguration("/nowhere", true);
  for (const char* pool : {"2", "none"}) {
    SCOPED_TRACE(pool);
    TEnvironmentVariable pool_size("FERULAN_SESSION_POOL", pool);
    const size_t threads = std::string(pool) == "none" ? 2 : 3;
    std::filesystem::remove(LogFile());
    const size_t before = ThreadCount();
    TFRLInfoServer server;
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_FALSE(server.FileMonitor().Active());
    EXPECT_FALSE(std::filesystem::exists(LogFile())) << "creating the server logged";
    server.Start();
    EXPECT_EQ(ThreadCount(), before + threads);
    server.Start();  // started already: nothing more
    EXPECT_EQ(ThreadCount(), before + threads);
    server.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before; })) << ThreadCount();
    EXPECT_FALSE(server.FileMonitor().Active());
    const std::vector<std::string> lines = LogLines(LogFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Contains(lines[0], "wurde in den Speicher geladen."));
    EXPECT_TRUE(Contains(lines[1], "wurde aus dem Speicher geladen."));
  }
}

// A file that cannot be loaded when the library loads leaves the server
// refusing calls, but watching the file: once the file is mended, the server
// serves with it, without a restart. A file that is missing at start leaves
// an empty configuration that serves; its creation is taken up the same way.
// Run under ThreadSanitizer too: the monitor's thread loads what calls read.
TEST_F(ServerTest, ServerReloadTakesUpAFileMendedAfterAFailedStart) {
  namespace fs = std::filesystem;
  struct TStartCase {
    const char* Name;
    std::function<void(const std::string& file)> Spoil;
    bool Refused;  // calls before the mend are refused
  };
  const TStartCase cases[] = {
      {"malformed XML",
       [](const std::string& file) {
         WriteFileText(file, "<Preferences><InfoServerConfiguration>");
       },
       true},
      {"port not a number",
       [](const std::string& file) {
         WriteFileText(file,
                       "<Preferences><InfoServerConfiguration><Entry Name=\"ServerPort\" "
                       "Value=\"eighty\"/></InfoServerConfiguration></Preferences>");
       },
       true},
      {"a folder in the file's place", [](const std::string& file) { fs::create_directory(file); },
       true},
      {"missing", [](const std::string& file) { fs::remove(file); }, false},
  };
  for (const TStartCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = FFolders.ConfigurationFile();
    fs::remove_all(file);
    fs::remove(LogFile());
    c.Spoil(file);
    TFRLInfoServer server;
    server.Start();
    EXPECT_EQ(server.StartError().empty(), !c.Refused) << server.StartError();
    EXPECT_EQ(server.Options() == nullptr, c.Refused);
    EXPECT_TRUE(server.FileMonitor().Active());
    uint32_t result = 0;
    const std::string before = ServeHello(server, &result);
    EXPECT_EQ(result, c.Refused ? HSE_STATUS_ERROR : HSE_STATUS_SUCCESS);
    EXPECT_EQ(before.empty(), c.Refused) << before;

    fs::remove_all(file);
    WriteConfiguration("/mended", true);
    // Later than the spoiled file, whatever the file system's time resolution.
    fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(1));
    ASSERT_TRUE(Eventually([&server] {
      const auto options = server.Options();
      return options != nullptr && options->SitesPath() == "/mended";
    })) << "the mended file was not taken up";
    EXPECT_TRUE(Contains(ServeHello(server, &result), "HTTP/1.1 200 OK"));
    EXPECT_EQ(result, HSE_STATUS_SUCCESS);
    if (c.Refused) {
      // The first configuration's own log hears of the reload.
      const std::vector<std::string> lines = LogLines(LogFile());
      ASSERT_FALSE(lines.empty());
      EXPECT_TRUE(Contains(lines.front(), "Sie wird neu geladen.")) << lines.front();
    }
  }
}

// Run under ThreadSanitizer too: calls read the configuration while reloads
// replace it, and every call still gets one whole answer.
TEST_F(ServerTest, ServerReloadWhileServingGivesEveryCallAWholeAnswer) {
  WriteConfiguration("/sites-0", true);
  TFRLInfoServer server;
  std::atomic<bool> stop{false};
  std::atomic<int> incomplete{0};
  std::atomic<int> served{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      while (!stop.load()) {
        const std::string answer = ServeHello(server);
        if (answer.rfind("HTTP/1.1 200 OK\r\n", 0) != 0 || !Contains(answer, "</html>")) {
          ++incomplete;
        }
        ++served;
      }
    });
  }
  for (int reload = 1; reload <= 40; ++reload) {
    WriteConfiguration("/sites-" + std::to_string(reload), true);
    server.ConfigurationFileChanged(FFolders.ConfigurationFile(), fmnModified);
  }
  while (served.load() < 40) std::this_thread::yield();
  stop = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(incomplete.load(), 0);
  EXPECT_EQ(server.Options()->SitesPath(), "/sites-40");
}

}  // namespace
