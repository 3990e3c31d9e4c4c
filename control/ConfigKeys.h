// The settings of the gateway's configuration by the names the file gives
// them, for ferulan-config: how each is shown and how a text given for it is
// converted and stored in a TFRLInfoServerOptions.
//
// The conversions are the settings window's: integers through StrToInt
// ("'%s' is not a valid integer value"), the plan file's GUID in the braced
// registry form ("'%s' is not a valid GUID value"). The password is stored
// through the options in clear text (they transform it for the file) and is
// never shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "options/FRLInfoServerOptions.h"

// How a setting is kept in the file.
enum TConfigValueKind { cvText, cvPassword, cvInteger, cvBoolean, cvGuid };

struct TConfigKey {
  const char* Name;
  TConfigValueKind Kind;
  // Under the key "LoggingOptions" rather than directly under the
  // configuration key.
  bool IsLogOption;
  // One line for --help.
  const char* Meaning;
  // The value as `show` prints it: as the file holds it, the password as
  // "***" (empty when there is none).
  std::string (*Show)(const TFRLInfoServerOptions& options);
  // Converts `text` and stores it; raises EConvertError when it does not
  // convert.
  void (*Apply)(TFRLInfoServerOptions& options, const std::string& text);
};

// Every setting, in the order of the file.
const std::vector<TConfigKey>& ConfigKeys();

// The setting of that name, whatever its letter case (as in the file); null
// when there is none.
const TConfigKey* FindConfigKey(std::string_view name);

// "ServerAddress, ServerPort, ..." for messages.
std::string ConfigKeyNames();
