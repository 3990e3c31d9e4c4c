#include "options/FRLInfoServerOptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "config/HalvernPreferences.h"
#include "foundation/HalvernText.h"
#include "foundation/HalvernWholeFile.h"
#include "options/FRLLoadTimeValues.h"
#include "platform/AppData.h"
#include "platform/SystemError.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"

namespace {

constexpr const char* kConfigurationFile =
    "Quelmar Systems/ferulan 6 InfoServer/ferulanInfoServerConfig.xml";
constexpr const char* kConfigurationKey = "InfoServerConfiguration";
constexpr const char* kLoggingKey = "LoggingOptions";  // below kConfigurationKey

// The file holds the central server's password.
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewFolderMode = 0700;
constexpr const char* kBackupSuffix = ".bak";

// The client version the central server checks at login.
constexpr const char* kRemoteClientVersion = kHalvernClientVersion;

constexpr const char* kDefaultServerAddress = "127.0.0.1";
constexpr int32_t kDefaultServerPort = 8100;
constexpr int32_t kDefaultPollTime = 60000;
constexpr int32_t kDefaultMinFileSizeForComp = 8192;

// Names of the log fields' Boolean values, in the order they are read and written.
struct TLogFieldValue {
  const char* Name;
  TFRLInfoServerLogField Field;
};
constexpr TLogFieldValue kLogFieldValues[] = {
    {"LogIP", lfIPAddress}, {"LogDate", lfDate}, {"LogURL", lfURL}, {"LogBrowser", lfBrowser}};

// Integers are stored signed; the unsigned settings keep their bit pattern.
uint32_t AsUnsigned(int32_t value) {
  return static_cast<uint32_t>(value);
}
int32_t AsStored(uint32_t value) {
  return static_cast<int32_t>(value);
}

[[noreturn]] void RaiseFileError(THalvernFileAction action, const std::string& file_name,
                                 int errno_value) {
  const TSystemError error = SystemErrorFromErrno(errno_value);
  throw EHalvernPreferencesFileError(action, file_name, error.Code, error.Text);
}

// Creates `folder` and the missing folders above it, each for its owner
// only. 0, or the errno value of what failed.
int CreateMissingFolders(const std::filesystem::path& folder) {
  if (folder.empty()) return 0;
  struct stat status {};
  if (stat(folder.c_str(), &status) == 0) return 0;  // a file there fails the save itself
  if (errno != ENOENT) return errno;
  if (const int error = CreateMissingFolders(folder.parent_path())) return error;
  if (mkdir(folder.c_str(), kNewFolderMode) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

std::string FRLKeepBrokenConfigurationFile(const std::string& file_path) {
  std::string bytes;
  const std::error_code read_error = ReadWholeFile(file_path, bytes);
  if (read_error == std::errc::no_such_file_or_directory) return "";
  if (read_error) RaiseFileError(faRead, file_path, read_error.value());
  // Removed first, so that the backup is a new private file even where an
  // older one was readable by others or was a link.
  const std::string backup_path = file_path + kBackupSuffix;
  if (unlink(backup_path.c_str()) != 0 && errno != ENOENT) {
    RaiseFileError(faSave, backup_path, errno);
  }
  if (const std::error_code error = ReplaceWholeFile(backup_path, bytes, kNewFileMode)) {
    RaiseFileError(faSave, backup_path, error.value());
  }
  return backup_path;
}

std::string FRLTransformPassword(std::string_view text) {
  std::u16string units = Utf8ToUtf16(text);
  for (char16_t& unit : units) unit = static_cast<char16_t>(unit ^ 0xFFFF);
  return Utf16ToUtf8(units);
}

std::string FRLInfoServerConfigurationFilePath() {
  return (std::filesystem::path(CommonAppDataFolder()) / kConfigurationFile).string();
}

TFRLInfoServerOptions::TFRLInfoServerOptions(bool auto_load)
    : FFilePath(FRLInfoServerConfigurationFilePath()), FLanguage(FRLProductLanguage()) {
  if (auto_load) LoadPreferences();
  FTCPRemoteChannel = std::make_unique<THalvernTCPRemoteChannel>();
  ApplyRemoteChannelOptions();
  FRemoteClient = std::make_unique<THalvernRemoteClient>(FTCPRemoteChannel.get());
  FRemoteClient->SetVersion(kRemoteClientVersion);
  FRemoteClient->SetUserName(FUsername);
  FRemoteClient->SetPassword(FPassword);
  FRemoteProxy = std::make_unique<THalvernRemoteStorageServiceProxy>(FRemoteClient.get(), nullptr);
}

TFRLInfoServerOptions::~TFRLInfoServerOptions() {
  // Each before what it was built on.
  FRemoteProxy.reset();
  FRemoteClient.reset();
  FTCPRemoteChannel.reset();
}

void TFRLInfoServerOptions::AssignValues(const TFRLInfoServerOptions& source) {
  FFileID = source.FFileID;
  FLogOptions = source.FLogOptions;
  FLanguage = source.FLanguage;
  FPassword = source.FPassword;
  FPlanDatei = source.FPlanDatei;
  FPollTime = source.FPollTime;
  FServerAddress = source.FServerAddress;
  FServerPort = source.FServerPort;
  FSitesPath = source.FSitesPath;
  FUsername = source.FUsername;
  FCompressionEnabled = source.FCompressionEnabled;
  FMinFileSizeForComp = source.FMinFileSizeForComp;
  ApplyRemoteChannelOptions();
}

void TFRLInfoServerOptions::ApplyRemoteChannelOptions() {
  FTCPRemoteChannel->SetRemoteHost(FServerAddress);
  FTCPRemoteChannel->SetRemotePort(static_cast<uint16_t>(FServerPort & 0xFFFF));
}

void TFRLInfoServerOptions::LoadPreferences() {
  THalvernXMLPreferences store(FFilePath, false);
  if (store.OpenKey(kConfigurationKey, false)) LoadValues(store);
}

void TFRLInfoServerOptions::LoadDefaults() {
  // A store without a file, whose keys hold no values: every read gives its
  // default.
  THalvernXMLPreferences store("", true);
  store.CreateKey(std::string(kConfigurationKey) + "/" + kLoggingKey);
  store.OpenKey(kConfigurationKey, false);
  LoadValues(store);
}

void TFRLInfoServerOptions::LoadValues(THalvernXMLPreferences& store) {
  // Each value is assigned as soon as it is read, so that a value that does
  // not convert leaves the ones before it loaded and the ones after it as
  // they were.
  FServerAddress = store.ReadString("ServerAddress", kDefaultServerAddress);
  FServerPort = AsUnsigned(store.ReadInteger("ServerPort", kDefaultServerPort));
  // A text that is not a GUID reads as the all-zero GUID.
  FFileID = store.ReadGuid("FileID", TGUID{});
  const int32_t poll_time = store.ReadInteger("PollTime", kDefaultPollTime);
  FPollTime = AsUnsigned(poll_time > 0 ? poll_time : kDefaultPollTime);
  FPlanDatei = store.ReadString("PlanDatei", "");
  FUsername = store.ReadString("Username", "");
  FPassword = FRLTransformPassword(store.ReadString("Password", ""));
  FSitesPath = store.ReadString("SitesPath", "");
  FLanguage = store.ReadString("Language", FRLProductLanguage());
  FCompressionEnabled = store.ReadBoolean("CompressionEnabled", false);
  FMinFileSizeForComp = store.ReadInteger("MinFileSizeForComp", kDefaultMinFileSizeForComp);
  if (store.OpenKey(kLoggingKey, false)) LoadLogOptions(store);
}

void TFRLInfoServerOptions::LoadLogOptions(THalvernXMLPreferences& store) {
  FLogOptions.SetIsActive(store.ReadBoolean("LogActive", false));
  FLogOptions.SetFilePath(store.ReadString("LogFilePath", ""));
  for (const TLogFieldValue& value : kLogFieldValues) {
    TFRLInfoServerLogFields fields = FLogOptions.LogFields();
    fields.Set(value.Field, store.ReadBoolean(value.Name, false));
    FLogOptions.SetLogFields(fields);
  }
}

void TFRLInfoServerOptions::SavePreferences() {
  if (const int error = CreateMissingFolders(std::filesystem::path(FFilePath).parent_path())) {
    RaiseFileError(faSave, FFilePath, error);
  }
  // A new document: values and keys this program does not know are dropped.
  THalvernXMLPreferences store(FFilePath, true);
  store.SetNewFileMode(kNewFileMode);
  store.OpenKey(kConfigurationKey, true);
  store.WriteString("ServerAddress", FServerAddress);
  store.WriteInteger("ServerPort", AsStored(FServerPort));
  store.WriteGuid("FileID", FFileID);
  store.WriteString("PlanDatei", FPlanDatei);
  store.WriteInteger("PollTime", AsStored(FPollTime));
  store.WriteString("Username", FUsername);
  store.WriteString("Password", FRLTransformPassword(FPassword));
  store.WriteString("SitesPath", FSitesPath);
  store.WriteString("Language", FLanguage);
  store.WriteBoolean("CompressionEnabled", FCompressionEnabled);
  store.WriteInteger("MinFileSizeForComp", FMinFileSizeForComp);
  store.OpenKey(kLoggingKey, true);
  SaveLogOptions(store);
  // The store's destructor would swallow a failed save.
  store.FlushBuffer();
}

void TFRLInfoServerOptions::SaveLogOptions(THalvernXMLPreferences& store) const {
  store.WriteBoolean("LogActive", FLogOptions.IsActive());
  store.WriteString("LogFilePath", FLogOptions.FilePath());
  for (const TLogFieldValue& value : kLogFieldValues) {
    store.WriteBoolean(value.Name, FLogOptions.LogFields().Contains(value.Field));
  }
}
