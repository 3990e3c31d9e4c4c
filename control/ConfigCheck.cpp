/*
 * Checks a gateway configuration file and returns its problems as notes, warnings and errors, in
 * one vector that every helper appends to. A missing file gives a single note and nothing else.
 * Otherwise the file is loaded through TFRLInfoServerOptions, and a load that raises ends the
 * check with errors. Only after a load that succeeds do the four warning passes run, in this
 * order: server address and port, FileID, web-site folder, request log. Two helpers reopen the
 * file through THalvernXMLPreferences to see the raw text of values.
 */
#include "control/ConfigCheck.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "config/HalvernPreferences.h"
#include "control/ConfigKeys.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernGuid.h"
#include "options/FRLInfoServerOptions.h"
#include "options/FRLLoadTimeValues.h"

namespace {

namespace fs = std::filesystem;

// From the root, whatever key is current.
constexpr const char* kConfigurationKeyPath = "/InfoServerConfiguration";
// Log settings sit one level below the configuration key; TConfigKey::IsLogOption picks which of
// the two paths a key is read from.
constexpr const char* kLoggingKeyPath = "/InfoServerConfiguration/LoggingOptions";

bool IsFolder(const fs::path& path) {
  // The error_code overload keeps a path that cannot be examined from throwing; such a path counts
  // as no folder and gets the same warning.
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// --- values that stop the gateway -----------------------------------------------------

// Each value that must be an integer (the Booleans too) and is not, by name:
// the load stops at the first one, and its error does not say which it was.
void AddValuesThatAreNoNumbers(const std::string& file_path,
                               std::vector<TConfigProblem>& problems) {
  THalvernXMLPreferences store(file_path, false);
  for (const TConfigKey& key : ConfigKeys()) {
    if (key.Kind != cvInteger && key.Kind != cvBoolean) continue;
    if (!store.OpenKey(key.IsLogOption ? kLoggingKeyPath : kConfigurationKeyPath, false)) continue;
    try {
      // The value read is thrown away; all that matters is whether this read raises EConvertError.
      store.ReadInteger(key.Name, 0);
    } catch (const EConvertError& error) {
      // Every failing key gets its own error, so several bad values show up in one run, where the
      // load reports only the first.
      problems.push_back({cpError, std::string(key.Name) + ": " + error.what()});
    }
  }
}

// --- values the gateway takes but cannot use ----------------------------------------

void AddServerWarnings(const TFRLInfoServerOptions& options,
                       std::vector<TConfigProblem>& problems) {
  if (options.ServerAddress().empty()) {
    problems.push_back({cpWarning,
                        "ServerAddress is empty: the gateway cannot reach the "
                        "central server"});
  }
  const uint32_t port = options.ServerPort();
  // Example: ServerPort 70000 is above 65535 and warns that port 70000 & 0xFFFF = 4464 is used; 0
  // gets its own warning.
  if (port == 0) {
    problems.push_back({cpWarning, "ServerPort is 0: the gateway cannot connect to it"});
  } else if (port > 65535) {
    problems.push_back({cpWarning, "ServerPort " + std::to_string(port) +
                                       " is no port number: the gateway connects to its low "
                                       "16 bits, port " +
                                       std::to_string(port & 0xFFFF)});
  }
}

// The gateway reads a FileID that is not a GUID as the all-zero GUID, silently.
void AddFileIDWarning(const std::string& file_path, std::vector<TConfigProblem>& problems) {
  THalvernXMLPreferences store(file_path, false);
  if (!store.OpenKey(kConfigurationKeyPath, false)) return;
  const std::string text = store.ReadString("FileID", "");
  // Only a non-empty FileID that does not parse warns; an empty one gives no message here.
  if (text.empty() || TGUID::Parse(text)) return;
  problems.push_back({cpWarning, "FileID: '" + text + "' is not a GUID; the gateway uses " +
                                     TGUID{}.ToString() + " instead"});
}

void AddSitesFolderWarning(const TFRLInfoServerOptions& options,
                           std::vector<TConfigProblem>& problems) {
  const bool is_default = options.SitesPath().empty();
  // An empty SitesPath stands for the default folder, so that default is the folder tested, and
  // the message says so.
  const std::string folder = is_default ? FRLDefaultSitesPath() : options.SitesPath();
  if (IsFolder(folder)) return;
  problems.push_back({cpWarning, "the web-site folder \"" + folder + "\"" +
                                     (is_default ? " (the default: SitesPath is empty)" : "") +
                                     " does not exist: the gateway cannot show its login and "
                                     "error pages"});
}

// Writable as far as the user running the check can tell; the gateway may
// run as another user.
void AddRequestLogWarnings(const TFRLInfoServerOptions& options,
                           std::vector<TConfigProblem>& problems) {
  const TFRLInfoServerLogOptions& log = options.LogOptions();
  if (!log.IsActive()) return;
  if (log.FilePath().empty()) {
    problems.push_back({cpWarning,
                        "LogActive is on but LogFilePath is empty: no request log "
                        "is written"});
    return;
  }
  fs::path folder = fs::path(log.FilePath()).parent_path();
  // A bare file name such as requests.log has no parent path; "." makes the tests look at the
  // checking process's current folder.
  if (folder.empty()) folder = ".";
  if (!IsFolder(folder)) {
    problems.push_back({cpWarning, "the request log's folder \"" + folder.string() +
                                       "\" does not exist: no request log is written"});
  } else if (access(folder.c_str(), W_OK) != 0) {
    problems.push_back({cpWarning, "the request log's folder \"" + folder.string() +
                                       "\" is not writable for this user"});
  } else if (access(log.FilePath().c_str(), F_OK) == 0 &&
             access(log.FilePath().c_str(), W_OK) != 0) {
    problems.push_back(
        {cpWarning, "the request log \"" + log.FilePath() + "\" is not writable for this user"});
  }
}

}  // namespace

std::vector<TConfigProblem> CheckConfigurationFile(const std::string& file_path) {
  std::vector<TConfigProblem> problems;
  // A missing file ends the check with one note, which Check counts as neither an error nor a
  // warning.
  if (ConfigurationFileIsMissing(file_path)) {
    problems.push_back({cpNote,
                        "the file does not exist: defaults apply (no central server is "
                        "set) until it is saved, for example by 'ferulan-config set'"});
    return problems;
  }
  TFRLInfoServerOptions options(false);
  options.SetFilePath(file_path);
  try {
    // Handlers are tried in order, so the parse error and the conversion error are matched before
    // the general EHalvernException; each of them ends the check without any warning pass.
    options.LoadPreferences();
  } catch (const EHalvernXMLParseError& error) {
    problems.push_back(
        {cpError, "not well-formed XML: " + error.Description(), error.Line(), error.Column()});
    return problems;
  } catch (const EConvertError& error) {
    AddValuesThatAreNoNumbers(file_path, problems);
    // When the per-key pass finds nothing to name, the load's own message stands as the only
    // error.
    if (problems.empty()) problems.push_back({cpError, error.what()});
    return problems;
  } catch (const EHalvernException& error) {
    problems.push_back({cpError, error.what()});
    return problems;
  }
  AddServerWarnings(options, problems);
  AddFileIDWarning(file_path, problems);
  AddSitesFolderWarning(options, problems);
  AddRequestLogWarnings(options, problems);
  return problems;
}

bool ConfigurationFileIsMissing(const std::string& file_path) {
  std::error_code error;
  // A path whose existence cannot be determined is not called missing, so the load is tried and
  // its error is reported instead.
  return !fs::exists(file_path, error) && !error;
}
