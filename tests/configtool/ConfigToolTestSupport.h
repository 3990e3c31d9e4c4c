// Shared by the tests of ferulan-config: the tool run in-process and as
// the built program, configuration files of given entries, and a fixture
// with the gateway's folders and a sound configuration in a temporary
// folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "configtool/ConfigTool.h"
#include "options/FRLInfoServerOptions.h"
#include "support/Environment.h"
#include "support/TempFolder.h"

struct TRun {
  int Code;
  std::string Out;
  std::string Err;
};

// Runs the tool in-process; `password_input` is what standard input holds
// for --password-stdin; `program_path` is the program's file as the tool
// sees it, beside which it looks for language files (none: German).
inline TRun RunTool(const std::vector<std::string>& arguments,
                    const std::string& password_input = "", const std::string& program_path = "") {
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in(password_input);
  const TConfigToolIO io{out, err, [&] { return ReadPasswordLine(in); }, program_path};
  const int code = RunConfigTool(arguments, io);
  return {code, out.str(), err.str()};
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// --- configuration files -----------------------------------------------------------------

using TEntries = std::vector<std::pair<std::string, std::string>>;

inline std::string EntryLines(const TEntries& entries, const std::string& indent) {
  std::string lines;
  for (const auto& [name, value] : entries) {
    lines += indent + "<Entry Name=\"" + name + "\" Value=\"" + value + "\" />\n";
  }
  return lines;
}

// A configuration file with these entries (texts as the file holds them).
inline std::string ConfigText(const TEntries& main, const TEntries& logging) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preferences>\n"
         "  <InfoServerConfiguration>\n" +
         EntryLines(main, "    ") + "    <LoggingOptions>\n" + EntryLines(logging, "      ") +
         "    </LoggingOptions>\n  </InfoServerConfiguration>\n</Preferences>\n";
}

inline const std::string kPassword = "geheim";
inline const std::string kFileID = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

// Not well-formed: the entry on line 3 is never closed, which the parser
// finds at the closing tag on line 4, column 5.
inline const std::string kBrokenFile =
    "<Preferences>\n"
    "  <InfoServerConfiguration>\n"
    "    <Entry Name=\"ServerPort\" Value=\"8100\">\n"
    "  </InfoServerConfiguration>\n"
    "</Preferences>\n";

// The gateway's folders in a temporary folder, with a sound configuration
// whose web-site folder and log folder exist.
class ConfigToolTest : public testing::Test {
 public:
  ConfigToolTest() {
    std::filesystem::create_directories(SitesFolder());
    std::filesystem::create_directories(LogFolder());
    WriteFileText(ConfigFile(), SoundFileText());
  }

  std::string ConfigFile() const { return FFolders.ConfigurationFile(); }
  std::string SitesFolder() const { return FFolders.File("sites"); }
  std::string LogFolder() const { return FFolders.File("logs"); }

  TEntries SoundMainEntries() const {
    return {{"ServerAddress", "planserver.example"},
            {"ServerPort", "8100"},
            {"FileID", kFileID},
            {"PlanDatei", "Plan 2024.gpn"},
            {"PollTime", "60000"},
            {"Username", "gateway"},
            {"Password", FRLTransformPassword(kPassword)},
            {"SitesPath", SitesFolder()},
            {"Language", "DE"},
            {"CompressionEnabled", "1"},
            {"MinFileSizeForComp", "4096"}};
  }
  TEntries SoundLogEntries() const {
    return {{"LogActive", "1"}, {"LogFilePath", LogFolder() + "/requests.log"},
            {"LogIP", "1"},     {"LogDate", "0"},
            {"LogURL", "1"},    {"LogBrowser", "0"}};
  }
  std::string SoundFileText() const { return ConfigText(SoundMainEntries(), SoundLogEntries()); }

  // The sound file with one entry's text changed.
  std::string SoundFileWith(const std::string& name, const std::string& value) const {
    TEntries main = SoundMainEntries();
    TEntries logging = SoundLogEntries();
    for (TEntries* entries : {&main, &logging}) {
      for (auto& entry : *entries) {
        if (entry.first == name) entry.second = value;
      }
    }
    return ConfigText(main, logging);
  }

  TFRLInfoServerOptions LoadedOptions() const { return TFRLInfoServerOptions(true); }

 protected:
  TGatewayFolders FFolders;
};

// --- the program -------------------------------------------------------------------------------

inline std::string ShellQuoted(const std::string& text) {
  return "'" + text + "'";  // the tests' paths hold no single quote
}

// Runs the built program with `input` on its standard input; `runner` is a
// command that runs it (such as setpriv with another user), if any.
inline TRun RunProgram(const std::vector<std::string>& arguments, const std::string& input,
                       const std::string& runner = "") {
  const TTempFolder streams;
  WriteFileText(streams.File("in"), input);
  std::string command = runner + ShellQuoted(FERULAN_CONFIG_PROGRAM);
  for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
  command += " <" + ShellQuoted(streams.File("in")) + " >" + ShellQuoted(streams.File("out")) +
             " 2>" + ShellQuoted(streams.File("err"));
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileText(streams.File("out")),
          ReadFileText(streams.File("err"))};
}
