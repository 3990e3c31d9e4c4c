/*
 * Holds the table of settings that ferulan-config shows, sets and checks, together with the text
 * conversions behind it. Each row of kKeys gives the setting's name in the file, its kind, whether
 * it sits under LoggingOptions, a help line, and two plain function pointers. Show renders the
 * value from a TFRLInfoServerOptions. Apply converts a text and stores it, raising EConvertError
 * when the text does not convert. ConfigKeys, FindConfigKey and ConfigKeyNames all read this one
 * vector, so a row added here reaches show, set, the help, the checker and the error messages.
 */
#include "control/ConfigKeys.h"

#include <cstdint>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"
#include "foundation/HalvernTypes.h"

namespace {

using TOptions = TFRLInfoServerOptions;

// --- texts to values -------------------------------------------------------------

// The settings window's port field goes from 0 to 65535; a larger number
// would reach the channel as its low 16 bits, a different port.
uint32_t PortFromText(const std::string& text) {
  const int32_t port = StrToInt(text);
  // StrToInt has already refused text that is no integer; this adds the range. "70000" and "-1"
  // raise, while "0" is taken and left for check to warn about.
  if (port < 0 || port > 65535) {
    throw EConvertError("'" + text + "' is not a port number (0 to 65535)");
  }
  return static_cast<uint32_t>(port);
}

// The gateway reads an interval of 0 or less as 60000; refusing it here
// keeps the file saying what the gateway does.
uint32_t PollTimeFromText(const std::string& text) {
  const int32_t milliseconds = StrToInt(text);
  // "0" and "-5" raise; "1" is the smallest interval taken.
  if (milliseconds <= 0) {
    throw EConvertError("'" + text + "' is not a positive number of milliseconds");
  }
  return static_cast<uint32_t>(milliseconds);
}

// The file holds "1" and "0"; the words are what administrators type.
bool BooleanFromText(const std::string& text) {
  static constexpr struct {
    const char* Text;
    bool Value;
  } kWords[] = {{"1", true},      {"0", false},  {"true", true},
                {"false", false}, {"yes", true}, {"no", false}};
  for (const auto& word : kWords) {
    // Matching goes through SameTextAscii, the comparison FindConfigKey uses for key names; text
    // that matches none of the six words, such as "on", raises.
    if (SameTextAscii(text, word.Text)) return word.Value;
  }
  throw EConvertError("'" + text +
                      "' is not a valid Boolean value (1 or 0, true or false, yes or no)");
}

// SetAsString raises for text that is not a GUID in that form; the raise comes before SetFileID
// runs, so Apply then stores nothing.
TGUID GuidFromText(const std::string& text) {
  THalvernGuid guid;
  guid.SetAsString(text);  // the registry form only, as the settings window takes it
  return guid.Value();
}

// --- values to texts ---------------------------------------------------------------

std::string Flag(bool value) {
  // This is the file's own form, so a Boolean line printed by show can be given back to set
  // unchanged.
  return value ? "1" : "0";
}

// One instantiation per log field gives a plain function that fits TConfigKey's Show pointer,
// which a capturing lambda would not.
template <TFRLInfoServerLogField Field>
std::string ShowLogField(const TOptions& options) {
  return Flag(options.LogOptions().LogFields().Contains(Field));
}

template <TFRLInfoServerLogField Field>
void ApplyLogField(TOptions& options, const std::string& text) {
  // The whole field set is copied, changed in one field and written back, so the other log fields
  // keep their values.
  TFRLInfoServerLogFields fields = options.LogOptions().LogFields();
  fields.Set(Field, BooleanFromText(text));
  options.LogOptions().SetLogFields(fields);
}

// Captureless lambdas convert to the function pointers that TConfigKey holds; the rows' order is
// the order in which show and --help print them.
const std::vector<TConfigKey> kKeys = {
    {"ServerAddress", cvText, false, "host name or address of the central server",
     [](const TOptions& o) { return o.ServerAddress(); },
     [](TOptions& o, const std::string& t) { o.SetServerAddress(t); }},
    {"ServerPort", cvInteger, false, "TCP port of the central server, 0 to 65535",
     [](const TOptions& o) { return std::to_string(o.ServerPort()); },
     [](TOptions& o, const std::string& t) { o.SetServerPort(PortFromText(t)); }},
    {"FileID", cvGuid, false,
     "the default plan file's GUID, braced: {00112233-4455-6677-8899-AABBCCDDEEFF}",
     [](const TOptions& o) { return o.FileID().ToString(); },
     [](TOptions& o, const std::string& t) { o.SetFileID(GuidFromText(t)); }},
    {"PlanDatei", cvText, false, "the default plan file's name (shown only)",
     [](const TOptions& o) { return o.PlanDatei(); },
     [](TOptions& o, const std::string& t) { o.SetPlanDatei(t); }},
    {"PollTime", cvInteger, false,
     "how often the gateway looks for changes of this file, in milliseconds",
     [](const TOptions& o) { return std::to_string(o.PollTime()); },
     [](TOptions& o, const std::string& t) { o.SetPollTime(PollTimeFromText(t)); }},
    {"Username", cvText, false, "user name at the central server",
     [](const TOptions& o) { return o.Username(); },
     [](TOptions& o, const std::string& t) { o.SetUsername(t); }},
    {"Password", cvPassword, false, "password at the central server (see --password-stdin)",
     [](const TOptions& o) { return std::string(o.Password().empty() ? "" : "***"); },
     [](TOptions& o, const std::string& t) { o.SetPassword(t); }},
    {"SitesPath", cvText, false,
     "folder of the login and error pages; empty: the default web-site folder",
     [](const TOptions& o) { return o.SitesPath(); },
     [](TOptions& o, const std::string& t) { o.SetSitesPath(t); }},
    {"Language", cvText, false, "language of the configuration program: DE, EN or IT",
     [](const TOptions& o) { return o.Language(); },
     [](TOptions& o, const std::string& t) { o.SetLanguage(t); }},
    {"CompressionEnabled", cvBoolean, false, "compress large JSON answers (Boolean)",
     [](const TOptions& o) { return Flag(o.CompressionEnabled()); },
     [](TOptions& o, const std::string& t) { o.SetCompressionEnabled(BooleanFromText(t)); }},
    {"MinFileSizeForComp", cvInteger, false,
     "the smallest JSON answer that is compressed, in characters",
     [](const TOptions& o) { return std::to_string(o.MinFileSizeForComp()); },
     [](TOptions& o, const std::string& t) { o.SetMinFileSizeForComp(StrToInt(t)); }},
    {"LogActive", cvBoolean, true, "write the request log (Boolean)",
     [](const TOptions& o) { return Flag(o.LogOptions().IsActive()); },
     [](TOptions& o, const std::string& t) { o.LogOptions().SetIsActive(BooleanFromText(t)); }},
    {"LogFilePath", cvText, true, "full path of the request log",
     [](const TOptions& o) { return o.LogOptions().FilePath(); },
     [](TOptions& o, const std::string& t) { o.LogOptions().SetFilePath(t); }},
    {"LogIP", cvBoolean, true, "request lines name the client's address (Boolean)",
     ShowLogField<lfIPAddress>, ApplyLogField<lfIPAddress>},
    {"LogDate", cvBoolean, true, "request lines carry date and time (Boolean)",
     ShowLogField<lfDate>, ApplyLogField<lfDate>},
    {"LogURL", cvBoolean, true, "request lines carry the URL (Boolean)", ShowLogField<lfURL>,
     ApplyLogField<lfURL>},
    {"LogBrowser", cvBoolean, true, "request lines name the browser (Boolean)",
     ShowLogField<lfBrowser>, ApplyLogField<lfBrowser>},
};

}  // namespace

const std::vector<TConfigKey>& ConfigKeys() {
  return kKeys;
}

const TConfigKey* FindConfigKey(std::string_view name) {
  // Linear search in table order; the first name that matches wins. Example: "serverport" returns
  // the ServerPort row, while "Port" returns null.
  for (const TConfigKey& key : kKeys) {
    if (SameTextAscii(key.Name, name)) return &key;
  }
  return nullptr;
}

std::string ConfigKeyNames() {
  std::string names;
  for (const TConfigKey& key : kKeys) {
    // The separator goes only between names, so the list has no leading or trailing comma.
    if (!names.empty()) names += ", ";
    names += key.Name;
  }
  return names;
}
