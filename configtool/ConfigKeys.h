// The settings of the gateway's configuration by the names the file gives
// them, for ferulan-config: how each is shown and how a text given for it is
// converted and stored in a TFRLInfoServerOptions.
//
// The conversions are the settings window's: integers through StrToInt
// ("'%s' is not a valid integer value"), the plan file's GUID in the braced
// registry form ("'%s' is not a valid GUID value"), the language one of the
// window's list. The password is stored through the options in clear text
// (they transform it for the file) and is never shown.
//
// Every value must stay XML in the file: a text given for any key is
// refused when it is longer than kMaxConfigValueBytes, is not UTF-8 or holds
// a control character.
#pragma once

#include <cstddef>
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
  std::string Meaning;
  // The value as the file holds it, the password in clear text.
  std::string (*Value)(const TFRLInfoServerOptions& options);
  // Converts `text` and stores it; raises EConvertError when it does not
  // convert.
  void (*Apply)(TFRLInfoServerOptions& options, const std::string& text);
};

// The longest text `set` takes for a value, passwords included, in bytes.
inline constexpr size_t kMaxConfigValueBytes = 4096;

// Every setting, in the order of the file.
const std::vector<TConfigKey>& ConfigKeys();

// The setting of that name, whatever its letter case (as in the file); null
// when there is none.
const TConfigKey* FindConfigKey(std::string_view name);

// "ServerAddress, ServerPort, ..." for messages.
std::string ConfigKeyNames();

// Checks `text` (length, UTF-8, control characters) and stores it through
// the key's Apply; raises EConvertError, with a message that never holds a
// password, when it is refused or does not convert.
void ApplyConfigValue(const TConfigKey& key, TFRLInfoServerOptions& options,
                      const std::string& text);

// Why the key's value in `options` cannot be written to the file as XML (it
// came so from a file written by hand or by an older version); empty when
// it can.
std::string UnstorableValueReason(const TConfigKey& key, const TFRLInfoServerOptions& options);

// The value as `show` prints it, on one line: the password as "***" (empty
// when there is none); control characters and bytes that are not UTF-8 as
// \n, \r, \t or \xHH (one for each byte).
std::string ShownValue(const TConfigKey& key, const TFRLInfoServerOptions& options);
