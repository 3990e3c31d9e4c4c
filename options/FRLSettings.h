// The settings of the gateway's configuration, each defined once, in one
// table: its value name in the file and the key it lies under, its type,
// what a load gives when the file lacks it, the numbers or choices that
// ferulan-config takes for it, its help line, the settings window's control
// that shows it, and how it is read from and written to a
// TFRLInfoServerOptions.
//
// Everything that goes through the settings walks this table: the options'
// load, save, defaults and assignment; ferulan-config's keys, help, show,
// set and check; the settings window's fill and store. A new setting is a
// row in FRLSettings.cpp and, when the window shows it, its control.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/HalvernGuid.h"

class TFRLInfoServerOptions;

// The file's keys: the settings lie in the first, the request log's in the
// second, below it.
inline constexpr const char* kFRLConfigurationKey = "InfoServerConfiguration";
inline constexpr const char* kFRLLoggingKey = "LoggingOptions";

enum TFRLSettingKey : uint8_t {
  skConfiguration,  // kFRLConfigurationKey
  skLogging,        // kFRLLoggingKey below it
};

// How a value is kept in the file, and what it is in memory.
enum TFRLSettingType : uint8_t {
  stText,      // a String
  stPassword,  // a String transformed by FRLTransformPassword; clear text in memory
  stInteger,   // an Integer: 32 bits in the file, their bit pattern for unsigned settings
  stBoolean,   // a Boolean: "1" or "0"
  stGuid,      // a Guid, braced; a text that is no GUID reads as the all-zero GUID
};

// A value in memory: the text (stText, stPassword), the number (stInteger;
// 64 bits hold signed and unsigned 32-bit settings alike), the flag
// (stBoolean) or the GUID (stGuid).
using TFRLSettingValue = std::variant<std::string, int64_t, bool, TGUID>;

// The numbers that ferulan-config takes for an integer setting.
struct TFRLSettingRange {
  int64_t Minimum = INT32_MIN;
  int64_t Maximum = INT32_MAX;
  // A number below Minimum in the file loads as the default.
  bool LoadsBelowMinimumAsDefault = false;
};

// One entry of a setting with a fixed choice: what the setting holds, and
// the entry of the settings window's list (German; the window translates it
// with its other texts).
struct TFRLSettingChoice {
  const char* Code;
  const char* Name;
};

// How a setting is read from and written to the options.
struct TFRLSettingAccess {
  TFRLSettingValue (*Get)(const TFRLInfoServerOptions& options);
  // Takes the value of the setting's type; an integer is cut to the field's 32 bits.
  void (*Set)(TFRLInfoServerOptions& options, const TFRLSettingValue& value);
};

struct TFRLSetting {
  // The value's name in the file; a load matches it in any letter case, and
  // so does ferulan-config.
  const char* Name;
  TFRLSettingKey Key = skConfiguration;
  TFRLSettingType Type = stText;
  // What a load gives when the key lacks the value, as FRLSettingText
  // writes it.
  const char* Default = "";
  // Instead of Default: a default that the installation sets (the product
  // language), read when the process starts.
  const std::string& (*LoadTimeDefault)() = nullptr;
  // A load reads this setting just before the one named here, rather than
  // in the order of the file. The order decides which values a load that
  // fails halfway (a number that is none) has already assigned.
  const char* ReadBefore = nullptr;
  TFRLSettingRange Range = {};
  // The values a setting with a fixed choice takes; empty for any value.
  std::span<const TFRLSettingChoice> Choices = {};
  // What the values that ferulan-config takes are, for the message that
  // refuses another one ("'0' is not a positive number of milliseconds");
  // needed with a Range narrower than 32 bits and with Choices.
  const char* ValidValues = nullptr;
  // One line for ferulan-config's help.
  const char* Help = "";
  // The object name of the settings window's control that shows it; none
  // when the window does not show it (its value is saved as it was loaded).
  const char* Widget = nullptr;
  TFRLSettingAccess Access;
};

// Every setting, in the order of the file: the order a save writes them in
// and ferulan-config shows them; those of kFRLConfigurationKey first.
std::span<const TFRLSetting> FRLSettings();

// The setting of that name, whatever its letter case; null when there is none.
const TFRLSetting* FindFRLSetting(std::string_view name);

// The value a load gives when the key lacks it.
TFRLSettingValue FRLSettingDefault(const TFRLSetting& setting);

// The value that `text` stands for, as FRLSettingText writes it: texts as
// they are, a decimal integer (StrToInt), "1" or "0", a braced GUID. Raises
// EConvertError when it does not convert ("'%s' is not a valid GUID value").
TFRLSettingValue FRLSettingValueOfText(const TFRLSetting& setting, const std::string& text);

// The setting's value in `options` as ferulan-config shows it and the
// settings window's text fields hold it: texts as they are (the password in
// clear text), numbers in decimal, Booleans "1" or "0", the GUID braced.
std::string FRLSettingText(const TFRLSetting& setting, const TFRLInfoServerOptions& options);
