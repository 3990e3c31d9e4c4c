#include "configtool/ConfigCheck.h"

#include <expat.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "config/HalvernPreferences.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernGuid.h"
#include "foundation/HalvernWholeFile.h"
#include "options/FRLInfoServerOptions.h"
#include "options/FRLLoadTimeValues.h"
#include "options/FRLSettings.h"
#include "platform/SystemError.h"

namespace {

namespace fs = std::filesystem;

// The key of the setting's value, from the root, whatever key is current.
std::string KeyPath(const TFRLSetting& setting) {
  const std::string path = std::string("/") + kFRLConfigurationKey;
  return setting.Key == skLogging ? path + "/" + kFRLLoggingKey : path;
}

bool IsFolder(const fs::path& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// --- XML as a strict parser reads it ------------------------------------------------

using TExpatParser = std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)>;

// The gateway's parser takes more than XML allows: references to characters
// such as U+0001, bytes that are not UTF-8, undefined entities, repeated
// attributes, text after the root element. Expat refuses all of them, as
// every strict XML parser does. The file is given in parts, because Expat
// counts a part's length in an int.
void AddStrictXmlError(const std::string& file_path, std::vector<TConfigProblem>& problems) {
  std::string bytes;
  if (const std::error_code error = ReadWholeFile(file_path, bytes)) {
    problems.push_back({cpError, "the file cannot be read: " + error.message()});
    return;
  }
  const TExpatParser parser(XML_ParserCreate(nullptr), XML_ParserFree);
  if (!parser) throw std::bad_alloc();
  constexpr size_t kPartBytes = 1 << 16;
  std::string_view rest = bytes;
  do {
    const std::string_view part = rest.substr(0, kPartBytes);
    rest.remove_prefix(part.size());
    if (XML_Parse(parser.get(), part.data(), static_cast<int>(part.size()), rest.empty()) ==
        XML_STATUS_ERROR) {
      problems.push_back(
          {cpError,
           std::string("not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(parser.get())),
           static_cast<int>(XML_GetCurrentLineNumber(parser.get())),
           static_cast<int>(XML_GetCurrentColumnNumber(parser.get())) + 1});
      return;
    }
  } while (!rest.empty());
}

// --- values that stop the gateway -----------------------------------------------------

// Each value that must be an integer (the Booleans too) and is not, by name:
// the load stops at the first one, and its error does not say which it was.
void AddValuesThatAreNoNumbers(const std::string& file_path,
                               std::vector<TConfigProblem>& problems) {
  THalvernXMLPreferences store(file_path, false);
  for (const TFRLSetting& key : FRLSettings()) {
    if (key.Type != stInteger && key.Type != stBoolean) continue;
    if (!store.OpenKey(KeyPath(key), false)) continue;
    try {
      store.ReadInteger(key.Name, 0);
    } catch (const EConvertError& error) {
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
  if (port == 0) {
    problems.push_back({cpWarning, "ServerPort is 0: the gateway cannot connect to it"});
  } else if (port > 65535) {
    problems.push_back({cpWarning, "ServerPort " + std::to_string(port) +
                                       " is no port number: the gateway connects to its low "
                                       "16 bits, port " +
                                       std::to_string(port & 0xFFFF)});
  }
}

// The gateway reads a GUID setting (FileID) that is not a GUID as the
// all-zero GUID, silently.
void AddGuidWarnings(const std::string& file_path, std::vector<TConfigProblem>& problems) {
  THalvernXMLPreferences store(file_path, false);
  for (const TFRLSetting& key : FRLSettings()) {
    if (key.Type != stGuid || !store.OpenKey(KeyPath(key), false)) continue;
    const std::string text = store.ReadString(key.Name, "");
    if (text.empty() || TGUID::Parse(text)) continue;
    problems.push_back({cpWarning, std::string(key.Name) + ": '" + text +
                                       "' is not a GUID; the gateway uses " + TGUID{}.ToString() +
                                       " instead"});
  }
}

void AddSitesFolderWarning(const TFRLInfoServerOptions& options,
                           std::vector<TConfigProblem>& problems) {
  const bool is_default = options.SitesPath().empty();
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
  if (ConfigurationFileIsMissing(file_path)) {
    problems.push_back({cpNote,
                        "the file does not exist: defaults apply (no central server is "
                        "set) until it is saved, for example by 'ferulan-config set'"});
    return problems;
  }
  TFRLInfoServerOptions options(false);
  options.SetFilePath(file_path);
  std::optional<EConvertError> conversion_error;
  try {
    options.LoadPreferences();
  } catch (const EHalvernXMLParseError& error) {
    problems.push_back(
        {cpError, "not well-formed XML: " + error.Description(), error.Line(), error.Column()});
    return problems;
  } catch (const EConvertError& error) {
    conversion_error = error;
  } catch (const EHalvernPreferencesFileError& error) {
    const bool denied = error.ErrorCode() == kErrorAccessDenied;
    problems.push_back({cpError, denied ? PermissionDeniedText(file_path) : error.what()});
    return problems;
  } catch (const EHalvernException& error) {
    problems.push_back({cpError, error.what()});
    return problems;
  }
  // What the values are matters little in a file that is no XML.
  AddStrictXmlError(file_path, problems);
  if (!problems.empty()) return problems;
  if (conversion_error) {
    AddValuesThatAreNoNumbers(file_path, problems);
    if (problems.empty()) problems.push_back({cpError, conversion_error->what()});
    return problems;
  }
  AddServerWarnings(options, problems);
  AddGuidWarnings(file_path, problems);
  AddSitesFolderWarning(options, problems);
  AddRequestLogWarnings(options, problems);
  return problems;
}

bool ConfigurationFileIsMissing(const std::string& file_path) {
  std::error_code error;
  return !fs::exists(file_path, error) && !error;
}

// --- a file this user may not read ---------------------------------------------------

namespace {

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// "root and group ferulan": whom the owner's, the group's and the others'
// bit of one permission let in. Root is let in whatever the bits say.
std::string AllowedUsers(const struct stat& status, mode_t owner_bit, mode_t group_bit,
                         mode_t other_bit) {
  std::vector<std::string> users;
  if ((status.st_mode & owner_bit) != 0) users.push_back(UserName(status.st_uid));
  if ((status.st_mode & group_bit) != 0) users.push_back("group " + GroupName(status.st_gid));
  const bool root_is_listed = status.st_uid == 0 && (status.st_mode & owner_bit) != 0;
  if ((status.st_mode & other_bit) != 0) {
    users.push_back("every user");
  } else if (!root_is_listed) {
    users.push_back("root");
  }
  std::string text;
  for (size_t i = 0; i < users.size(); ++i) {
    if (i > 0) text += i + 1 == users.size() ? " and " : ", ";
    text += users[i];
  }
  return text;
}

// "owner root, group ferulan, mode 0640".
std::string OwnerGroupAndMode(const struct stat& status) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return "owner " + UserName(status.st_uid) + ", group " + GroupName(status.st_gid) + ", mode " +
         mode;
}

// The first folder on the way to the file that this user may not enter.
std::optional<fs::path> FirstClosedFolder(const std::string& file_path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(file_path, error);
  if (error) return std::nullopt;
  fs::path folder;
  for (const fs::path& part : absolute.parent_path()) {
    folder /= part;
    if (access(folder.c_str(), X_OK) != 0) return folder;
  }
  return std::nullopt;
}

}  // namespace

std::string PermissionDeniedText(const std::string& file_path) {
  const std::string text = "cannot be read: permission denied";
  struct stat status {};
  if (stat(file_path.c_str(), &status) == 0) {
    return text + "; it is readable by " + AllowedUsers(status, S_IRUSR, S_IRGRP, S_IROTH) + " (" +
           OwnerGroupAndMode(status) + ")";
  }
  const std::optional<fs::path> folder = FirstClosedFolder(file_path);
  if (folder && stat(folder->c_str(), &status) == 0) {
    return text + "; the folder \"" + folder->string() + "\" on its way can be entered by " +
           AllowedUsers(status, S_IXUSR, S_IXGRP, S_IXOTH) + " (" + OwnerGroupAndMode(status) + ")";
  }
  return text;
}
