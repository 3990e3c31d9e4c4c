// The settings of the gateway's configuration (FRLSettings) as ferulan-config
// takes them, by the names the file gives them: how each is shown and how
// a text given for it is converted and stored in a TFRLInfoServerOptions.
//
// The conversions are the settings window's: integers through StrToInt
// ("'%s' is not a valid integer value") within the setting's range, the
// plan file's GUID in the braced registry form ("'%s' is not a valid GUID
// value"), a setting with a fixed choice one of its choices. Booleans take
// 1 or 0, true or false, yes or no. The password is stored through the
// options in clear text (they transform it for the file) and is never
// shown.
//
// Every value must stay XML in the file: a text given for any key is
// refused when it is longer than kMaxConfigValueBytes, is not UTF-8 or holds
// a control character.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "options/FRLInfoServerOptions.h"
#include "options/FRLSettings.h"

// The longest text `set` takes for a value, passwords included, in bytes.
inline constexpr size_t kMaxConfigValueBytes = 4096;

// "ServerAddress, ServerPort, ..." for messages.
std::string ConfigKeyNames();

// The key's line of --help, after its name: its help text, and the values
// it takes when it has a fixed choice ("...: DE, EN or IT").
std::string ConfigKeyMeaning(const TFRLSetting& key);

// Checks `text` (length, UTF-8, control characters), converts it as the
// key's type, range and choices demand, and stores it; raises
// EConvertError, with a message that never holds a password, when it is
// refused or does not convert.
void ApplyConfigValue(const TFRLSetting& key, TFRLInfoServerOptions& options,
                      const std::string& text);

// Why the key's value in `options` cannot be written to the file as XML (it
// came so from a file written by hand or by an older version); empty when
// it can.
std::string UnstorableValueReason(const TFRLSetting& key, const TFRLInfoServerOptions& options);

// The value as `show` prints it, on one line: the password as "***" (empty
// when there is none); control characters and bytes that are not UTF-8 as
// \n, \r, \t or \xHH (one for each byte).
std::string ShownValue(const TFRLSetting& key, const TFRLInfoServerOptions& options);
