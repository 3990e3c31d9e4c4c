/*
 * Builds the demo school's files and processes for end-to-end tests, plus small HTTP helpers for
 * talking to them. DemoData copies the demo data into the test's folders once and adds a protected
 * copy of the plan. PrepareDemoSchool copies the site pages and saves the gateway's preferences,
 * which name a refserver port. TDemoSchool's constructor therefore starts the refserver first, so
 * that its port is known before the configuration is written, and starts the infoserver last.
 * Call, Get and StatusLine send one request on a new client and read parts of the answer.
 */
#include "e2e/DemoSchool.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "foundation/HalvernGuid.h"
#include "foundation/HalvernText.h"
#include "options/FRLInfoServerOptions.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

THostProcessOptions RefServerOptions(const std::string& data_folder) {
  THostProcessOptions options;
  options.Program = FERULAN_REFSERVER_PROGRAM;
  options.Arguments = {"--data", data_folder};
  return options;
}

THostProcessOptions InfoServerOptions(const std::vector<std::string>& extra) {
  THostProcessOptions options;
  options.Program = FERULAN_INFOSERVER_PROGRAM;
  options.Arguments = {"--extension", FERULAN_IS_LIBRARY, "--threads", "4"};
  options.Arguments.insert(options.Arguments.end(), extra.begin(), extra.end());
  return options;
}

void PrepareDemoSchool(const TGatewayFolders& folders, uint16_t server_port,
                       const std::string& request_log) {
  const fs::path sites = folders.Path() / "sites";
  // The pages are copied only when the sites folder is missing, so a second call on the same
  // folders keeps the first copy and any change made to it.
  if (!fs::exists(sites)) fs::copy(FERULAN_SITE_FOLDER, sites, fs::copy_options::recursive);
  TFRLInfoServerOptions options(false);
  options.SetServerAddress("127.0.0.1");
  options.SetServerPort(server_port);
  options.SetPollTime(1000);
  options.SetSitesPath(sites.string());
  options.SetFileID(*TGUID::Parse(kDemoFile));
  options.SetCompressionEnabled(true);
  options.SetMinFileSizeForComp(kDemoMinSizeForCompression);
  // An empty request_log leaves the log options as they are, so no log fields are set.
  if (!request_log.empty()) {
    options.LogOptions().SetIsActive(true);
    options.LogOptions().SetFilePath(request_log);
    options.LogOptions().SetLogFields({lfIPAddress, lfDate, lfURL, lfBrowser});
  }
  // Nothing is stored until this call, so every setting above must come before it.
  options.SavePreferences();
}

namespace {

// The demo plan under kProtectedDemoFile, readable by the demo teacher only
// (the password hash of "lehrer" from the demo's user list).
void WriteProtectedPlan(const fs::path& data) {
  using nlohmann::json;
  json plan = json::parse(ReadFileText((data / "plans" / "demo.json").string()));
  const json users = json::parse(ReadFileText((data / "users.json").string()));
  plan["file"] = kProtectedDemoFile;
  // If no user is named "lehrer", the plan is written without any protection entry.
  for (const json& user : users.at("users"))
    if (user.at("name") == "lehrer")
      plan["protection"] = {{"users", {{{"name", "lehrer"}, {"password", user.at("password")}}}}};
  WriteFileText((data / "plans" / "protected.json").string(), plan.dump());
}

}  // namespace

std::string DemoData(const TGatewayFolders& folders) {
  const fs::path data = folders.Path() / "demo";
  // The presence of the folder stands for a finished copy, so WriteProtectedPlan runs only with
  // the first copy.
  if (!fs::exists(data)) {
    fs::copy(FERULAN_DEMO_DATA, data, fs::copy_options::recursive);
    WriteProtectedPlan(data);
  }
  return data.string();
}

THttpAnswer Call(const THostProcess& host, const std::string& method, const std::string& target,
                 const std::vector<std::string>& headers, const std::string& body) {
  THttpClient client(host.Address(), host.Port());
  client.Send(HttpRequest(method, target, headers, body));
  return client.ReadAnswer();
}

THttpAnswer Get(const THostProcess& host, const std::string& query,
                const std::vector<std::string>& headers) {
  return Call(host, "GET", "/ferulan?" + query, headers);
}

std::string StatusLine(const THttpAnswer& answer) {
  return answer.Raw.substr(0, answer.Raw.find("\r\n"));
}

std::string RequestLogText(const std::string& file_name) {
  const std::string bytes = ReadFileText(file_name);
  // Halving drops a trailing odd byte: a 7-byte file gives 3 UTF-16 units.
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  return Utf16ToUtf8(units);
}

// FFolders already exists as a member when this body runs. The refserver must start first because
// its port goes into the configuration that the infoserver reads.
TDemoSchool::TDemoSchool(const TSettings& settings) {
  FRefServer = std::make_unique<THostProcess>(RefServerOptions(DemoData(FFolders)));
  // With RequestLog false an empty string is passed, and the request log stays off.
  PrepareDemoSchool(FFolders, FRefServer->Port(),
                    settings.RequestLog ? RequestLogFile() : std::string());
  FInfoServer = std::make_unique<THostProcess>(InfoServerOptions(settings.InfoServerArguments));
}

std::unique_ptr<THostProcess> TDemoSchool::StartAnotherHost(
    const std::vector<std::string>& extra) const {
  return std::make_unique<THostProcess>(InfoServerOptions(extra));
}
