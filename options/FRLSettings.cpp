/*
 * Defines the table of gateway settings and the functions that turn a row into reads, writes and
 * texts of a TFRLInfoServerOptions. Each row's Access is built at compile time, either by
 * Accessors, which deduces from the setter's member-pointer type whether the field lies on the
 * options or on their log options and which value type it takes, or by LogField, which shows one
 * request-log field as a Boolean. Values travel as TFRLSettingValue: AsSettingValue wraps a
 * getter's result, FromSettingValue unwraps it for a setter, TSettingText writes the text, and
 * FRLSettingValueOfText parses it back by the row's Type. FRLSettingDefault sends a row's default
 * text through that same parser, so a default converts exactly as a loaded text does.
 */
#include "options/FRLSettings.h"

#include <type_traits>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"
#include "foundation/HalvernTypes.h"
#include "options/FRLControlLanguages.h"
#include "options/FRLInfoServerOptions.h"
#include "options/FRLLoadTimeValues.h"

namespace {

using TOptions = TFRLInfoServerOptions;
using TLogOptions = TFRLInfoServerLogOptions;

// --- reaching a setting through the options' accessors ------------------------------

TFRLSettingValue AsSettingValue(const std::string& text) {
  return text;
}
TFRLSettingValue AsSettingValue(bool flag) {
  return flag;
}
// Both 32-bit kinds widen to int64_t, which holds every value of either, so a uint32_t of
// 4294967295 stays 4294967295 rather than becoming -1.
TFRLSettingValue AsSettingValue(int32_t number) {
  return int64_t{number};
}
TFRLSettingValue AsSettingValue(uint32_t number) {
  return int64_t{number};
}
TFRLSettingValue AsSettingValue(const TGUID& guid) {
  return guid;
}

// Unpacks a value for a setter's parameter type T. The variant must hold the alternative that
// matches the row's Type, or std::get throws std::bad_variant_access. bool is tested first because
// it is an integral type too and would otherwise take the int64_t branch.
template <class T>
T FromSettingValue(const TFRLSettingValue& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return std::get<bool>(value);
  } else if constexpr (std::is_integral_v<T>) {
    // The cast works modulo 2^32: -1 reaching a uint32_t setter becomes 4294967295, and 4294967296
    // reaching an int32_t setter becomes 0.
    return static_cast<T>(std::get<int64_t>(value));  // an unsigned field keeps the bit pattern
  } else {
    return std::get<T>(value);
  }
}

// The class and the value type of a setter such as &TOptions::SetServerPort.
template <class TSetter>
struct TSetterOf;
// Matches only a non-const member function of one parameter that returns void. Value drops const
// and reference, so a setter taking const std::string& gives std::string, the variant's own
// alternative.
template <class TClass, class TParameter>
struct TSetterOf<void (TClass::*)(TParameter)> {
  using Class = TClass;
  using Value = std::remove_cvref_t<TParameter>;
};

// The object that holds a setting: the options, or their log options.
template <class THolder>
THolder& HolderIn(TOptions& options) {
  // Chosen at compile time; any holder other than TLogOptions is taken to be the options
  // themselves, and that branch compiles only when THolder is TOptions.
  if constexpr (std::is_same_v<THolder, TLogOptions>) {
    return options.LogOptions();
  } else {
    return options;
  }
}
// The const twin, used by the getters, which see the options only as const.
template <class THolder>
const THolder& HolderIn(const TOptions& options) {
  if constexpr (std::is_same_v<THolder, TLogOptions>) {
    return options.LogOptions();
  } else {
    return options;
  }
}

// A setting read and written through an accessor pair of TFRLInfoServerOptions
// or of its TFRLInfoServerLogOptions.
template <auto Getter, auto Setter>
constexpr TFRLSettingAccess Accessors() {
  using TSetter = TSetterOf<decltype(Setter)>;
  using THolder = typename TSetter::Class;
  // Captureless lambdas, so that they convert to the plain function pointers of TFRLSettingAccess;
  // Getter and Setter reach them as template arguments, not as captures.
  return {[](const TOptions& options) {
            return AsSettingValue((HolderIn<THolder>(options).*Getter)());
          },
          [](TOptions& options, const TFRLSettingValue& value) {
            (HolderIn<THolder>(options).*Setter)(FromSettingValue<typename TSetter::Value>(value));
          }};
}

// A field of the request log's line, as a Boolean: in the set or not.
template <TFRLInfoServerLogField Field>
constexpr TFRLSettingAccess LogField() {
  return {[](const TOptions& options) -> TFRLSettingValue {
            return options.LogOptions().LogFields().Contains(Field);
          },
          [](TOptions& options, const TFRLSettingValue& value) {
            // Copies the whole field set, changes one field and writes the set back, so setting
            // LogIP to 1 leaves LogDate, LogURL and LogBrowser as they were.
            TFRLInfoServerLogFields fields = options.LogOptions().LogFields();
            fields.Set(Field, std::get<bool>(value));
            options.LogOptions().SetLogFields(fields);
          }};
}

// --- the settings ------------------------------------------------------------------------

// In the order of the file. A row's Widget is the object name of its control
// in control/fMainPages.cpp.

constexpr TFRLSetting kSettings[] = {
    {.Name = "ServerAddress",
     .Default = "127.0.0.1",
     .Help = "host name or address of the central server",
     .Widget = "EditServerIPAdress",
     .Access = Accessors<&TOptions::ServerAddress, &TOptions::SetServerAddress>()},
    {.Name = "ServerPort",
     .Type = stInteger,
     .Default = "8100",
     // The window's port field goes from 0 to 65535; a larger number would
     // reach the channel as its low 16 bits, a different port.
     .Range = {.Minimum = 0, .Maximum = 65535},
     .ValidValues = "a port number (0 to 65535)",
     .Help = "TCP port of the central server, 0 to 65535",
     .Widget = "EditServerPort",
     .Access = Accessors<&TOptions::ServerPort, &TOptions::SetServerPort>()},
    {.Name = "FileID",
     .Type = stGuid,
     .Default = "{00000000-0000-0000-0000-000000000000}",
     .Help = "the default plan file's GUID, braced: {00112233-4455-6677-8899-AABBCCDDEEFF}",
     .Widget = "EditPlandateiGUID",
     .Access = Accessors<&TOptions::FileID, &TOptions::SetFileID>()},
    {.Name = "PlanDatei",
     .Help = "the default plan file's name (shown only)",
     .Widget = "EditPlandateiName",
     .Access = Accessors<&TOptions::PlanDatei, &TOptions::SetPlanDatei>()},
    {.Name = "PollTime",
     .Type = stInteger,
     .Default = "60000",
     .ReadBefore = "PlanDatei",
     // The gateway reads an interval of 0 or less as the default;
     // ferulan-config refuses it, so that the file says what the gateway does.
     .Range = {.Minimum = 1, .LoadsBelowMinimumAsDefault = true},
     .ValidValues = "a positive number of milliseconds",
     .Help = "how often the gateway looks for changes of this file, in milliseconds",
     .Widget = "PollingSpinEdit",
     .Access = Accessors<&TOptions::PollTime, &TOptions::SetPollTime>()},
    {.Name = "Username",
     .Help = "user name at the central server",
     .Widget = "EditUsername",
     .Access = Accessors<&TOptions::Username, &TOptions::SetUsername>()},
    {.Name = "Password",
     .Type = stPassword,
     .Help = "password at the central server (see --password-stdin)",
     .Widget = "EditPassword",
     .Access = Accessors<&TOptions::Password, &TOptions::SetPassword>()},
    {.Name = "SitesPath",
     .Help = "folder of the login and error pages; empty: the default web-site folder",
     .Widget = "EditSitesPath",
     .Access = Accessors<&TOptions::SitesPath, &TOptions::SetSitesPath>()},
    {.Name = "Language",
     .LoadTimeDefault = FRLProductLanguage,
     .Choices = kControlLanguages,
     .ValidValues = "a language of the configuration program",
     .Help = "language of the configuration program",
     .Widget = "LanguageComboBox",
     .Access = Accessors<&TOptions::Language, &TOptions::SetLanguage>()},
    {.Name = "CompressionEnabled",
     .Type = stBoolean,
     .Default = "0",
     .Help = "compress large JSON answers (Boolean)",
     .Access = Accessors<&TOptions::CompressionEnabled, &TOptions::SetCompressionEnabled>()},
    {.Name = "MinFileSizeForComp",
     .Type = stInteger,
     .Default = "8192",
     .Help = "the smallest JSON answer that is compressed, in characters",
     .Access = Accessors<&TOptions::MinFileSizeForComp, &TOptions::SetMinFileSizeForComp>()},
    {.Name = "LogActive",
     .Key = skLogging,
     .Type = stBoolean,
     .Default = "0",
     .Help = "write the request log (Boolean)",
     .Widget = "RadioButtonLogOn",
     .Access = Accessors<&TLogOptions::IsActive, &TLogOptions::SetIsActive>()},
    {.Name = "LogFilePath",
     .Key = skLogging,
     .Help = "full path of the request log",
     .Widget = "EditLogFile",
     .Access = Accessors<&TLogOptions::FilePath, &TLogOptions::SetFilePath>()},
    {.Name = "LogIP",
     .Key = skLogging,
     .Type = stBoolean,
     .Default = "0",
     .Help = "request lines name the client's address (Boolean)",
     .Widget = "chkIPAdress",
     .Access = LogField<lfIPAddress>()},
    {.Name = "LogDate",
     .Key = skLogging,
     .Type = stBoolean,
     .Default = "0",
     .Help = "request lines carry date and time (Boolean)",
     .Widget = "chkDateTime",
     .Access = LogField<lfDate>()},
    {.Name = "LogURL",
     .Key = skLogging,
     .Type = stBoolean,
     .Default = "0",
     .Help = "request lines carry the URL (Boolean)",
     .Widget = "chkURL",
     .Access = LogField<lfURL>()},
    {.Name = "LogBrowser",
     .Key = skLogging,
     .Type = stBoolean,
     .Default = "0",
     .Help = "request lines name the browser (Boolean)",
     .Widget = "chkBrowser",
     .Access = LogField<lfBrowser>()},
};

// --- values and their texts ------------------------------------------------------------

struct TSettingText {
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(int64_t number) const { return std::to_string(number); }
  // "1" and "0" are the only texts FRLSettingValueOfText accepts for stBoolean, so every Boolean
  // written here reads back to the same flag.
  std::string operator()(bool flag) const { return flag ? "1" : "0"; }
  std::string operator()(const TGUID& guid) const { return guid.ToString(); }
};

}  // namespace

std::span<const TFRLSetting> FRLSettings() {
  return kSettings;
}

// Returns the first row whose Name matches under SameTextAscii, so "serverport" finds the
// ServerPort row.
const TFRLSetting* FindFRLSetting(std::string_view name) {
  for (const TFRLSetting& setting : kSettings) {
    if (SameTextAscii(setting.Name, name)) return &setting;
  }
  return nullptr;
}

// A LoadTimeDefault wins over Default: Language's default is the ProductLanguage read from the
// registry, which may be empty. PollTime's "60000" goes through the stInteger case and becomes the
// int64_t 60000.
TFRLSettingValue FRLSettingDefault(const TFRLSetting& setting) {
  return FRLSettingValueOfText(
      setting, setting.LoadTimeDefault ? setting.LoadTimeDefault() : setting.Default);
}

// std::visit picks the TSettingText overload by the alternative the getter returned, not by
// setting.Type; a LogField row therefore gives "1" or "0".
std::string FRLSettingText(const TFRLSetting& setting, const TFRLInfoServerOptions& options) {
  return std::visit(TSettingText{}, setting.Access.Get(options));
}

// Range and Choices are not checked here: a PollTime text of "0" or a Language outside
// kControlLanguages converts like any other text.
TFRLSettingValue FRLSettingValueOfText(const TFRLSetting& setting, const std::string& text) {
  switch (setting.Type) {
    case stInteger:
      return int64_t{StrToInt(text)};
    case stBoolean:
      // Only these two exact texts convert; "true", "01" or " 1" raise EConvertError.
      if (text == "1" || text == "0") return text == "1";
      throw EConvertError("'" + text + "' is not a valid Boolean value (1 or 0)");
    case stGuid: {
      THalvernGuid guid;
      guid.SetAsString(text);  // the registry form only
      return guid.Value();
    }
    // Texts and passwords are returned unchanged, an empty text included.
    case stText:
    case stPassword:
      break;
  }
  return text;
}
