// The demo school on loopback for end-to-end tests: ferulan-refserver serving
// a copy of the demo plan, the gateway's configuration pointing at it, and
// ferulan-infoserver with libferulanIS.so in front. Every folder lives in a
// temporary folder of the test.
//
//   TDemoSchool school;                       // both programs running
//   THttpAnswer page = Get(school.Host(), "type=class&name=5a");
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/HostProcess.h"
#include "support/Environment.h"

// The demo plan's file GUID.
inline constexpr const char* kDemoFile = "{6F0D5E2A-1C3B-4A7D-9E8F-2B1C0D3E4F5A}";
// The same plan protected by a user list: only "lehrer" with "demo" reads it.
inline constexpr const char* kProtectedDemoFile = "{6F0D5E2A-1C3B-4A7D-9E8F-2B1C0D3E4F5B}";
// JSON answers from this many characters on are compressed.
inline constexpr int32_t kDemoMinSizeForCompression = 2048;

THostProcessOptions RefServerOptions(const std::string& data_folder);
// ferulan-infoserver with the gateway library and four worker threads;
// `extra` arguments are appended.
THostProcessOptions InfoServerOptions(const std::vector<std::string>& extra = {});

// Copies the shipped pages into `folders` and writes the gateway's
// configuration for the demo plan on `server_port`. A non-empty
// `request_log` turns the request log on with every field.
void PrepareDemoSchool(const TGatewayFolders& folders, uint16_t server_port,
                       const std::string& request_log = {});
// A copy of the demo data in `folders` (made once), for --data, with the
// protected plan beside the demo plan.
std::string DemoData(const TGatewayFolders& folders);

THttpAnswer Call(const THostProcess& host, const std::string& method, const std::string& target,
                 const std::vector<std::string>& headers = {}, const std::string& body = {});
// GET /ferulan?`query`.
THttpAnswer Get(const THostProcess& host, const std::string& query,
                const std::vector<std::string>& headers = {});
// The first line of the answer, without CR LF.
std::string StatusLine(const THttpAnswer& answer);
// The gateway's request log, decoded from UTF-16LE.
std::string RequestLogText(const std::string& file_name);

// Both programs of the demo, started in the constructor and stopped (killed
// if need be) in the destructor.
class TDemoSchool {
 public:
  struct TSettings {
    std::vector<std::string> InfoServerArguments;  // appended to InfoServerOptions()
    bool RequestLog = false;                       // written to RequestLogFile()
  };
  TDemoSchool() : TDemoSchool(TSettings{}) {}
  explicit TDemoSchool(const TSettings& settings);

  const THostProcess& Host() const { return *FInfoServer; }
  THostProcess& RefServer() { return *FRefServer; }
  const TGatewayFolders& Folders() const { return FFolders; }
  std::string RequestLogFile() const { return FFolders.File("requests.log"); }
  // Starts another ferulan-infoserver on the same configuration.
  std::unique_ptr<THostProcess> StartAnotherHost(const std::vector<std::string>& extra = {}) const;

 private:
  TGatewayFolders FFolders;
  std::unique_ptr<THostProcess> FRefServer;
  std::unique_ptr<THostProcess> FInfoServer;
};
