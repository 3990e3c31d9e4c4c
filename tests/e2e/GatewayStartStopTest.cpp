// The gateway's start and stop through its entry points: loading
// libferulanIS.so runs nothing until GetExtensionVersion starts the server
// object, a second call changes nothing, and TerminateExtension ends every
// thread; a start that the system refuses ends the host with the reason; and
// a stop while the central server stalls keep-alives and logoffs ends within
// its deadline.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/DemoSchool.h"
#include "foundation/HalvernText.h"
#include "gateway/HoldingCentralServer.h"
#include "host/HostProcess.h"
#include "platform/Isapi.h"
#include "support/CentralServerScript.h"
#include "support/Environment.h"
#include "support/Eventually.h"
#include "support/LoadedGateway.h"
#include "support/TextHelpers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace central_server;

// The threads of this process.
size_t ThreadCount() {
  const fs::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// The size in bytes of the named section of a 64-bit ELF file; -1 when the
// file has no such section.
int64_t SectionSize(const std::string& path, const std::string& name) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  Elf64_Ehdr header{};
  if (bytes.size() < sizeof header) throw std::runtime_error("not an ELF file: " + path);
  std::memcpy(&header, bytes.data(), sizeof header);
  const auto section = [&](size_t index) {
    Elf64_Shdr entry{};
    std::memcpy(&entry, bytes.data() + header.e_shoff + index * header.e_shentsize, sizeof entry);
    return entry;
  };
  const Elf64_Shdr names = section(header.e_shstrndx);
  for (size_t index = 0; index < header.e_shnum; ++index) {
    const Elf64_Shdr entry = section(index);
    if (bytes.data() + names.sh_offset + entry.sh_name == name) return entry.sh_size;
  }
  return -1;
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

constexpr const char* kLoaded = ": Der Ferulan 6 INFOSERVER wurde in den Speicher geladen.";
constexpr const char* kUnloaded = ": Der Ferulan 6 INFOSERVER wurde aus dem Speicher geladen.";

class GatewayStartStopTest : public testing::Test {
 protected:
  std::string LogFile() const { return FFolders.File("requests.log"); }

  TGatewayFolders FFolders;
};

// A constructor of a global object anywhere in the library (its own code or
// a library it links) adds an entry to .init_array; the one entry left is
// the compiler's own start-up routine.
TEST(GatewayLibrary, RunsNoConstructorOfOursWhenLoaded) {
  EXPECT_EQ(SectionSize(FERULAN_IS_LIBRARY, ".init_array"), static_cast<int64_t>(sizeof(void*)));
}

TEST_F(GatewayStartStopTest, NothingRunsFromLoadingUntilGetExtensionVersion) {
  PrepareDemoSchool(FFolders, ClosedLoopbackPort(), LogFile());
  TEnvironmentVariable pool("FERULAN_SESSION_POOL", "2");
  const size_t before = ThreadCount();
  TLoadedGateway gateway(FERULAN_IS_LIBRARY);
  EXPECT_EQ(ThreadCount(), before) << "loading the library started threads";
  EXPECT_FALSE(fs::exists(LogFile())) << "loading the library created the server object";

  HSE_VERSION_INFO version{};
  ASSERT_EQ(gateway.GetExtensionVersion(&version), 1);
  EXPECT_STREQ(version.lpszExtensionDesc, "ferulan 6 InfoServer");
  // The file monitor, the session closer and the pool's keep-alive.
  EXPECT_EQ(ThreadCount(), before + 3);
  ASSERT_EQ(gateway.GetExtensionVersion(&version), 1);
  EXPECT_EQ(ThreadCount(), before + 3) << "a second call started more";
  EXPECT_EQ(CountOf(RequestLogText(LogFile()), kLoaded), 1);

  EXPECT_EQ(gateway.TerminateExtension(HSE_TERM_MUST_UNLOAD), 1);
  EXPECT_TRUE(Eventually([&] { return ThreadCount() == before; })) << ThreadCount();
  const std::string log = RequestLogText(LogFile());
  EXPECT_EQ(CountOf(log, kUnloaded), 1);
  EXPECT_TRUE(log.ends_with(std::string(kUnloaded) + "\r\n")) << log;
}

// A real refusal: the system gives the host's process no new thread, so
// the gateway cannot start its threads. The host names the reason and ends.
TEST_F(GatewayStartStopTest, AStartTheSystemRefusesEndsTheHostWithTheReason) {
  PrepareDemoSchool(FFolders, ClosedLoopbackPort(), LogFile());
  const THostProcessOptions host = InfoServerOptions({"--listen", "127.0.0.1:0"});
  std::vector<std::string> arguments = {host.Program};
  arguments.insert(arguments.end(), host.Arguments.begin(), host.Arguments.end());
  const TProgramResult result = RunProgram(WITHOUT_THREADS_PROGRAM, arguments);
  EXPECT_EQ(result.ExitCode, 1) << result.Errors;
  EXPECT_TRUE(Contains(result.Errors, std::string("the extension ") + FERULAN_IS_LIBRARY +
                                          " refused to start: the server object could not be "
                                          "started: Resource temporarily unavailable\n"))
      << result.Errors;
  EXPECT_EQ(result.Output, "");
  EXPECT_FALSE(fs::exists(LogFile())) << RequestLogText(LogFile());
}

// The central server holds every keep-alive and logoff. The pool's session
// is in the middle of a keep-alive and sessions of calls with their own
// credentials wait to log off when the host is told to stop: it ends all
// the same, long before the exchange time-out.
TEST_F(GatewayStartStopTest, TheHostStopsWhileTheCentralServerHoldsKeepAlivesAndLogoffs) {
  TCommandCounts counts;
  std::promise<void> release;
  TCentralServer server(
      {}, {ServeHolding({THalvernRemoteClient::cmdKeepAlive, THalvernRemoteClient::cmdLogoff},
                        counts, release.get_future().share())});
  // Lets the held answers go before the server ends, however the test ends.
  const struct TRelease {
    std::promise<void>& Promise;
    ~TRelease() { Promise.set_value(); }
  } release_at_end{release};
  PrepareDemoSchool(FFolders, server.Port(), LogFile());
  THostProcessOptions options = InfoServerOptions();
  options.Environment = {{"FERULAN_SESSION_POOL", "2"}, {"FERULAN_EXCHANGE_TIMEOUT", "60"}};
  {
    THostProcess host(options);
    EXPECT_EQ(Get(host, "type=class&name=5a").Status, 200);
    for (int call = 0; call < 6; ++call) {
      EXPECT_EQ(Get(host, "type=class&name=5a&username=lehrer&password=demo").Status, 200);
    }
    // The keep-alive interval is five seconds.
    ASSERT_TRUE(Eventually([&] { return counts[THalvernRemoteClient::cmdKeepAlive] >= 1; }, 30s));
    ASSERT_GE(counts[THalvernRemoteClient::cmdLogoff], 1);
    EXPECT_EQ(host.Stop(), 0) << "the host did not end in time";
  }
  EXPECT_TRUE(RequestLogText(LogFile()).ends_with(std::string(kUnloaded) + "\r\n"));
}

}  // namespace
