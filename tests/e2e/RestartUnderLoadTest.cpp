// The central server stopped and started again while wrk drives 64
// connections through ferulan-infoserver and the gateway: every answer is the
// page or a 503 (no other status, no request left hanging), and the first
// request after the restart is served again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "e2e/DemoSchool.h"
#include "support/TempFolder.h"
#include "support/TextHelpers.h"

namespace {

using namespace std::chrono_literals;

// Counts the statuses of all wrk threads and prints them at the end.
constexpr const char* kStatusScript = R"(
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) ok = 0; busy = 0; other = 0 end
function response(status, headers, body)
  if status == 200 then ok = ok + 1 elseif status == 503 then busy = busy + 1 else other = other + 1 end
end
function done(summary, latency, requests)
  local o, b, x = 0, 0, 0
  for _, t in ipairs(threads) do o = o + t:get("ok"); b = b + t:get("busy"); x = x + t:get("other") end
  io.write(string.format("statuses ok=%d busy=%d other=%d\n", o, b, x))
end
)";

int Count(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return -1;
  return std::stoi(match[1].str());
}

TEST(RestartUnderLoad, EveryAnswerIsThePageOrA503AndServingResumes) {
  if (std::system("command -v wrk >/dev/null 2>&1") != 0) GTEST_SKIP() << "wrk is not installed";
  TGatewayFolders folders;
  auto server = std::make_unique<THostProcess>(RefServerOptions(DemoData(folders)));
  const uint16_t server_port = server->Port();
  PrepareDemoSchool(folders, server_port);
  THostProcess host(InfoServerOptions({"--threads", "16"}));
  ASSERT_EQ(Get(host, "type=class&name=5a").Status, 200);

  const std::string script = folders.File("statuses.lua");
  WriteFileText(script, kStatusScript);
  const std::string output = folders.File("wrk.txt");
  const std::string command = "wrk -t2 -c64 -d6s --timeout 30s -s '" + script + "' 'http://" +
                              host.Address() + ":" + std::to_string(host.Port()) +
                              "/ferulan?type=class&name=5a' > '" + output + "' 2>&1";
  auto load = std::async(std::launch::async, [&command] { return std::system(command.c_str()); });

  std::this_thread::sleep_for(1500ms);
  server->Stop();
  server.reset();
  std::this_thread::sleep_for(1000ms);
  THostProcessOptions again = RefServerOptions(DemoData(folders));
  again.Arguments.insert(again.Arguments.begin(),
                         {"--listen", "127.0.0.1:" + std::to_string(server_port)});
  server = std::make_unique<THostProcess>(again);
  // The first request after the restart is served: nothing of the stop lingers.
  const THttpAnswer after_restart = Get(host, "type=class&name=5a");
  EXPECT_EQ(after_restart.Status, 200);

  ASSERT_EQ(load.get(), 0) << ReadFileText(output);
  const std::string report = ReadFileText(output);
  EXPECT_GT(Count(report, R"(statuses ok=(\d+))"), 0) << report;
  EXPECT_GT(Count(report, R"(busy=(\d+))"), 0) << "the stop was never seen\n" << report;
  EXPECT_EQ(Count(report, R"(other=(\d+))"), 0) << report;
  // wrk counts a request without an answer within its time-out as a timeout.
  const int timeouts = Count(report, R"(timeout (\d+))");
  EXPECT_TRUE(timeouts == -1 || timeouts == 0) << report;
}

}  // namespace
