#include "options/FRLInfoServerOptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/HalvernPreferences.h"
#include "foundation/HalvernText.h"
#include "foundation/HalvernWholeFile.h"
#include "options/FRLLoadTimeValues.h"
#include "options/FRLSettings.h"
#include "platform/AppData.h"
#include "platform/SystemError.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"

namespace {

constexpr const char* kConfigurationFile =
    "Quelmar Systems/ferulan 6 InfoServer/ferulanInfoServerConfig.xml";

// The file holds the central server's password.
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewFolderMode = 0700;
constexpr const char* kBackupSuffix = ".bak";

// The client version the central server checks at login.
constexpr const char* kRemoteClientVersion = kHalvernClientVersion;

// --- the settings in the file ----------------------------------------------------------

// The value of `setting` in the current key of `store`; its default when the
// key lacks it. Raises EConvertError for an Integer or Boolean that is not
// an integer.
TFRLSettingValue ReadSetting(THalvernXMLPreferences& store, const TFRLSetting& setting) {
  const TFRLSettingValue fallback = FRLSettingDefault(setting);
  switch (setting.Type) {
    case stText:
      return store.ReadString(setting.Name, std::get<std::string>(fallback));
    case stPassword:
      return FRLTransformPassword(
          store.ReadString(setting.Name, FRLTransformPassword(std::get<std::string>(fallback))));
    case stInteger: {
      const int32_t number =
          store.ReadInteger(setting.Name, static_cast<int32_t>(std::get<int64_t>(fallback)));
      if (setting.Range.LoadsBelowMinimumAsDefault && number < setting.Range.Minimum) {
        return fallback;
      }
      return int64_t{number};
    }
    case stBoolean:
      return store.ReadBoolean(setting.Name, std::get<bool>(fallback));
    case stGuid:
      return store.ReadGuid(setting.Name, std::get<TGUID>(fallback));
  }
  return fallback;
}

// Integers are stored as 32 bits; the unsigned settings keep their bit pattern.
void WriteSetting(THalvernXMLPreferences& store, const TFRLSetting& setting,
                  const TFRLSettingValue& value) {
  switch (setting.Type) {
    case stText:
      store.WriteString(setting.Name, std::get<std::string>(value));
      break;
    case stPassword:
      store.WriteString(setting.Name, FRLTransformPassword(std::get<std::string>(value)));
      break;
    case stInteger:
      store.WriteInteger(setting.Name, static_cast<int32_t>(std::get<int64_t>(value)));
      break;
    case stBoolean:
      store.WriteBoolean(setting.Name, std::get<bool>(value));
      break;
    case stGuid:
      store.WriteGuid(setting.Name, std::get<TGUID>(value));
      break;
  }
}

// The settings of `key` in the order a load reads them: the order of the
// file, but a setting with ReadBefore just before the one it names.
std::vector<const TFRLSetting*> ReadOrder(TFRLSettingKey key) {
  std::vector<const TFRLSetting*> order;
  for (const TFRLSetting& setting : FRLSettings()) {
    if (setting.Key != key || setting.ReadBefore != nullptr) continue;
    for (const TFRLSetting& earlier : FRLSettings()) {
      if (earlier.ReadBefore != nullptr && SameTextAscii(earlier.ReadBefore, setting.Name)) {
        order.push_back(&earlier);
      }
    }
    order.push_back(&setting);
  }
  return order;
}

// Each value is assigned as soon as it is read, so that a value that does
// not convert leaves the ones before it loaded and the ones after it as
// they were.
void ReadSettings(THalvernXMLPreferences& store, TFRLSettingKey key,
                  TFRLInfoServerOptions& options) {
  for (const TFRLSetting* setting : ReadOrder(key)) {
    setting->Access.Set(options, ReadSetting(store, *setting));
  }
}

void WriteSettings(THalvernXMLPreferences& store, TFRLSettingKey key,
                   const TFRLInfoServerOptions& options) {
  for (const TFRLSetting& setting : FRLSettings()) {
    if (setting.Key == key) WriteSetting(store, setting, setting.Access.Get(options));
  }
}

// --- files and folders -------------------------------------------------------------------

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
  for (const TFRLSetting& setting : FRLSettings()) {
    setting.Access.Set(*this, setting.Access.Get(source));
  }
  ApplyRemoteChannelOptions();
}

void TFRLInfoServerOptions::ApplyRemoteChannelOptions() {
  FTCPRemoteChannel->SetRemoteHost(FServerAddress);
  FTCPRemoteChannel->SetRemotePort(static_cast<uint16_t>(FServerPort & 0xFFFF));
}

void TFRLInfoServerOptions::LoadPreferences() {
  THalvernXMLPreferences store(FFilePath, false);
  if (store.OpenKey(kFRLConfigurationKey, false)) LoadValues(store);
}

void TFRLInfoServerOptions::LoadDefaults() {
  // A store without a file, whose keys hold no values: every read gives its
  // default.
  THalvernXMLPreferences store("", true);
  store.CreateKey(std::string(kFRLConfigurationKey) + "/" + kFRLLoggingKey);
  store.OpenKey(kFRLConfigurationKey, false);
  LoadValues(store);
}

void TFRLInfoServerOptions::LoadValues(THalvernXMLPreferences& store) {
  ReadSettings(store, skConfiguration, *this);
  // Without the key the log settings stay as they are.
  if (store.OpenKey(kFRLLoggingKey, false)) ReadSettings(store, skLogging, *this);
}

void TFRLInfoServerOptions::SavePreferences() {
  if (const int error = CreateMissingFolders(std::filesystem::path(FFilePath).parent_path())) {
    RaiseFileError(faSave, FFilePath, error);
  }
  // A new document: values and keys this program does not know are dropped.
  THalvernXMLPreferences store(FFilePath, true);
  store.SetNewFileMode(kNewFileMode);
  store.OpenKey(kFRLConfigurationKey, true);
  WriteSettings(store, skConfiguration, *this);
  store.OpenKey(kFRLLoggingKey, true);
  WriteSettings(store, skLogging, *this);
  // The store's destructor would swallow a failed save.
  store.FlushBuffer();
}
