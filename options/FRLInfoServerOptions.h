// The gateway's configuration, shared by the extension library and the
// configuration program: TFRLInfoServerOptions holds the central server's
// address and credentials, the plan file, the web-site folder, compression
// and the file monitor's interval; TFRLInfoServerLogOptions the request log
// settings.
//
// Both live in "ferulanInfoServerConfig.xml" below the machine-wide
// application-data folder, an XML preferences file with the key
// "InfoServerConfiguration" and below it "LoggingOptions"; each setting's
// name, type and default there are rows of the settings table
// (FRLSettings.h), which load, save and AssignValues walk. The password is
// stored bit-inverted (FRLTransformPassword), and the file is created
// readable by its owner only, in a folder for its owner only, since it holds
// that password.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/HalvernGuid.h"

class THalvernXMLPreferences;
class THalvernRemoteClient;
class THalvernRemoteStorageServiceProxy;
class THalvernTCPRemoteChannel;

// --- request log settings ------------------------------------------------------

enum TFRLInfoServerLogField : uint8_t { lfIPAddress, lfDate, lfBrowser, lfURL };

// A set of log fields; bit n stands for the field with ordinal n.
class TFRLInfoServerLogFields {
 public:
  constexpr TFRLInfoServerLogFields() = default;
  constexpr TFRLInfoServerLogFields(std::initializer_list<TFRLInfoServerLogField> fields) {
    for (const TFRLInfoServerLogField field : fields) Include(field);
  }

  constexpr bool Contains(TFRLInfoServerLogField field) const {
    return (FBits & BitOf(field)) != 0;
  }
  constexpr void Include(TFRLInfoServerLogField field) { FBits |= BitOf(field); }
  constexpr void Exclude(TFRLInfoServerLogField field) {
    FBits &= static_cast<uint8_t>(~BitOf(field));
  }
  // Include when `contained`, else Exclude.
  constexpr void Set(TFRLInfoServerLogField field, bool contained) {
    contained ? Include(field) : Exclude(field);
  }
  constexpr uint8_t Bits() const { return FBits; }

  friend constexpr bool operator==(TFRLInfoServerLogFields a, TFRLInfoServerLogFields b) = default;

 private:
  static constexpr uint8_t BitOf(TFRLInfoServerLogField field) {
    return static_cast<uint8_t>(1u << field);
  }

  uint8_t FBits = 0;
};

// Whether requests are logged, where, and with which optional fields.
class TFRLInfoServerLogOptions {
 public:
  bool IsActive() const { return FIsActive; }
  void SetIsActive(bool value) { FIsActive = value; }
  const std::string& FilePath() const { return FFilePath; }
  void SetFilePath(const std::string& value) { FFilePath = value; }
  TFRLInfoServerLogFields LogFields() const { return FLogFields; }
  void SetLogFields(TFRLInfoServerLogFields value) { FLogFields = value; }

 private:
  bool FIsActive = false;
  std::string FFilePath;
  TFRLInfoServerLogFields FLogFields;
};

// --- the configuration ---------------------------------------------------------

// Every UTF-16 code unit of `text` complemented (XOR 0xFFFF). Its own
// inverse: the file holds the transformed text, memory the clear one. Units
// that become unpaired surrogates (from the characters U+2000..U+27FF) keep
// their three-byte UTF-8 form, so that they survive the file.
std::string FRLTransformPassword(std::string_view text);

// The configuration file: the application-data folder followed by
// "Quelmar Systems/ferulan 6 InfoServer/ferulanInfoServerConfig.xml".
std::string FRLInfoServerConfigurationFilePath();

// Before a configuration program saves over a file that it could not load,
// it keeps that file's bytes beside it as "<file>.bak" (replacing an older
// one, readable by its owner only, since it may hold the password), so that
// the administrator's hand-made content is not lost. Returns the backup's
// path; empty when `file_path` does not exist. Raises
// EHalvernPreferencesFileError when the file cannot be read or the backup
// not written.
std::string FRLKeepBrokenConfigurationFile(const std::string& file_path);

class TFRLInfoServerOptions {
 public:
  // Language := the product language, FilePath := the configuration file,
  // every other value empty, zero or false; then, with `auto_load`,
  // LoadPreferences, whose errors end the construction.
  explicit TFRLInfoServerOptions(bool auto_load);
  TFRLInfoServerOptions(const TFRLInfoServerOptions&) = delete;
  TFRLInfoServerOptions& operator=(const TFRLInfoServerOptions&) = delete;
  virtual ~TFRLInfoServerOptions();

  // Reads the file into this object, value by value. Without the file or its
  // key "InfoServerConfiguration" nothing changes; a value missing from the
  // key takes its default. A malformed file raises EHalvernXMLParseError
  // before anything is assigned; an Integer or Boolean that is not an
  // integer raises EConvertError, and the values read before it keep their
  // new content.
  void LoadPreferences();
  // Writes the whole object to the file, replacing its content (through a
  // temporary file, so a failed save leaves the old file whole). A missing
  // folder is created first, with any missing folders above it, each with
  // mode 0700. A new file gets mode 0600; an existing one keeps its mode, its
  // owner and group when saved by root, and its group when saved by another
  // user who is a member of it. Raises EHalvernPreferencesFileError.
  void SavePreferences();
  // Sets every value to what LoadPreferences gives for a file whose key
  // "InfoServerConfiguration" holds no values: the defaults of the settings
  // (FRLSettings.h). A new file starts from these.
  void LoadDefaults();

  const std::string& FilePath() const { return FFilePath; }
  // Another file to load and save; the configuration file unless set.
  void SetFilePath(const std::string& value) { FFilePath = value; }
  const TGUID& FileID() const { return FFileID; }
  void SetFileID(const TGUID& value) { FFileID = value; }
  TFRLInfoServerLogOptions& LogOptions() { return FLogOptions; }
  const TFRLInfoServerLogOptions& LogOptions() const { return FLogOptions; }
  const std::string& Language() const { return FLanguage; }
  void SetLanguage(const std::string& value) { FLanguage = value; }
  // In clear text.
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& value) { FPassword = value; }
  const std::string& PlanDatei() const { return FPlanDatei; }
  void SetPlanDatei(const std::string& value) { FPlanDatei = value; }
  // The file monitor's interval in milliseconds.
  uint32_t PollTime() const { return FPollTime; }
  void SetPollTime(uint32_t value) { FPollTime = value; }
  const std::string& ServerAddress() const { return FServerAddress; }
  void SetServerAddress(const std::string& value) { FServerAddress = value; }
  // Only the low 16 bits reach a channel.
  uint32_t ServerPort() const { return FServerPort; }
  void SetServerPort(uint32_t value) { FServerPort = value; }
  const std::string& SitesPath() const { return FSitesPath; }
  void SetSitesPath(const std::string& value) { FSitesPath = value; }
  const std::string& Username() const { return FUsername; }
  void SetUsername(const std::string& value) { FUsername = value; }
  bool CompressionEnabled() const { return FCompressionEnabled; }
  void SetCompressionEnabled(bool value) { FCompressionEnabled = value; }
  // The smallest JSON answer, in characters, that is compressed.
  int32_t MinFileSizeForComp() const { return FMinFileSizeForComp; }
  void SetMinFileSizeForComp(int32_t value) { FMinFileSizeForComp = value; }

  // Copies every setting of `source` (not FilePath, not the remote
  // objects), then applies the channel options. The gateway builds a fresh
  // object from the current one on each reload, so that requests never see a
  // half-loaded configuration.
  void AssignValues(const TFRLInfoServerOptions& source);

  // Sets the owned channel's remote host to ServerAddress and its remote
  // port to the low 16 bits of ServerPort (70000 gives 4464). The owned
  // client's user name and password stay as they are.
  void ApplyRemoteChannelOptions();

  // The storage service proxy on the owned client and channel. The
  // gateway's requests build their own; this one stays configured for any
  // other user of the options.
  THalvernRemoteStorageServiceProxy* RemoteProxy() const { return FRemoteProxy.get(); }

 private:
  // Reads every setting of the configuration key, the current key of
  // `store`, and of its log key when there is one.
  void LoadValues(THalvernXMLPreferences& store);

  std::string FFilePath;
  TGUID FFileID;
  TFRLInfoServerLogOptions FLogOptions;
  std::string FLanguage;
  std::string FPassword;
  std::string FPlanDatei;
  uint32_t FPollTime = 0;
  // The remote client on FTCPRemoteChannel, with Version "6.0.173" and the
  // Username and Password this object had when it was created.
  std::unique_ptr<THalvernRemoteClient> FRemoteClient;
  // The storage service proxy on FRemoteClient, without a data storage.
  std::unique_ptr<THalvernRemoteStorageServiceProxy> FRemoteProxy;
  std::string FServerAddress;
  uint32_t FServerPort = 0;
  std::string FSitesPath;
  std::string FUsername;
  // The TCP channel to ServerAddress:ServerPort.
  std::unique_ptr<THalvernTCPRemoteChannel> FTCPRemoteChannel;
  bool FCompressionEnabled = false;
  int32_t FMinFileSizeForComp = 0;
};
