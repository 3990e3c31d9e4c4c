// The settings of a TFRLInfoServerOptions as texts, read and set through its
// named accessors (not through the settings table), so that tests of the
// table and of the file compare against something the table does not make.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "options/FRLInfoServerOptions.h"

// Every setting as its value name and text, in the order LoadPreferences
// reads them: ports and numbers in decimal, the GUID braced, Booleans "1"/"0",
// the password in clear text. The names beginning with "Log" belong to the
// key "LoggingOptions".
using TSettings = std::vector<std::pair<std::string, std::string>>;

inline TSettings Snapshot(const TFRLInfoServerOptions& options) {
  const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
  const TFRLInfoServerLogOptions& log = options.LogOptions();
  return {
      {"ServerAddress", options.ServerAddress()},
      {"ServerPort", std::to_string(options.ServerPort())},
      {"FileID", options.FileID().ToString()},
      {"PollTime", std::to_string(options.PollTime())},
      {"PlanDatei", options.PlanDatei()},
      {"Username", options.Username()},
      {"Password", options.Password()},
      {"SitesPath", options.SitesPath()},
      {"Language", options.Language()},
      {"CompressionEnabled", flag(options.CompressionEnabled())},
      {"MinFileSizeForComp", std::to_string(options.MinFileSizeForComp())},
      {"LogActive", flag(log.IsActive())},
      {"LogFilePath", log.FilePath()},
      {"LogIP", flag(log.LogFields().Contains(lfIPAddress))},
      {"LogDate", flag(log.LogFields().Contains(lfDate))},
      {"LogURL", flag(log.LogFields().Contains(lfURL))},
      {"LogBrowser", flag(log.LogFields().Contains(lfBrowser))},
  };
}

// Sets the options from texts of the form Snapshot gives.
inline void Apply(TFRLInfoServerOptions& options, const TSettings& settings) {
  const std::map<std::string, std::string> text(settings.begin(), settings.end());
  const auto flag = [&](const char* name) { return text.at(name) == "1"; };
  options.SetServerAddress(text.at("ServerAddress"));
  options.SetServerPort(static_cast<uint32_t>(std::stoul(text.at("ServerPort"))));
  options.SetFileID(TGUID::Parse(text.at("FileID")).value());
  options.SetPollTime(static_cast<uint32_t>(std::stoul(text.at("PollTime"))));
  options.SetPlanDatei(text.at("PlanDatei"));
  options.SetUsername(text.at("Username"));
  options.SetPassword(text.at("Password"));
  options.SetSitesPath(text.at("SitesPath"));
  options.SetLanguage(text.at("Language"));
  options.SetCompressionEnabled(flag("CompressionEnabled"));
  options.SetMinFileSizeForComp(std::stoi(text.at("MinFileSizeForComp")));
  TFRLInfoServerLogOptions& log = options.LogOptions();
  log.SetIsActive(flag("LogActive"));
  log.SetFilePath(text.at("LogFilePath"));
  TFRLInfoServerLogFields fields;
  fields.Set(lfIPAddress, flag("LogIP"));
  fields.Set(lfDate, flag("LogDate"));
  fields.Set(lfURL, flag("LogURL"));
  fields.Set(lfBrowser, flag("LogBrowser"));
  log.SetLogFields(fields);
}
