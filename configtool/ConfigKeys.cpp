#include "configtool/ConfigKeys.h"

#include <cstdint>
#include <cstdio>
#include <iterator>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"
#include "foundation/HalvernTypes.h"
#include "options/FRLControlLanguages.h"
#include "platform/Utf8.h"

namespace {

using TOptions = TFRLInfoServerOptions;

// --- what a value may hold --------------------------------------------------------

bool IsSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// C0, DEL and C1.
bool IsControlCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// XML allows TAB, LF and CR, and from U+0020 everything but the surrogates,
// U+FFFE and U+FFFF.
bool IsXmlCharacter(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return !IsSurrogate(c) && c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

bool IsRefusedInAValue(char32_t c) {
  return IsControlCharacter(c) || !IsXmlCharacter(c);
}

bool IsRefusedByXml(char32_t c) {
  return !IsXmlCharacter(c);
}

std::string CodePointName(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

// Why `text` is not fit for the file: it is not UTF-8 (a surrogate on its
// own counts as not UTF-8), or it holds a character for which `refused`
// holds. Empty when it is fit.
std::string TextFault(std::string_view text, bool (*refused)(char32_t)) {
  for (size_t pos = 0; pos < text.size();) {
    bool valid = true;
    const char32_t c = DecodeUtf8At(text, pos, valid);
    if (!valid || IsSurrogate(c)) return "is not valid UTF-8";
    if (!refused(c)) continue;
    if (IsControlCharacter(c)) return "holds the control character " + CodePointName(c);
    return "holds the character " + CodePointName(c) + ", which XML does not allow";
  }
  return "";
}

// The file keeps the password transformed, one UTF-16 unit at a time. The
// units U+2000 to U+27FF (such as € and ’) become surrogates, which UTF-8
// can only hold in pairs, and U+FFE0 to U+FFFF become control characters.
std::string PasswordFault(const std::string& password) {
  if (TextFault(FRLTransformPassword(password), IsRefusedByXml).empty()) return "";
  return "holds a character that the file cannot keep in its password form: one of U+2000 to "
         "U+27FF (such as € or ’) or of U+FFE0 to U+FFFF";
}

// --- texts to values -------------------------------------------------------------

// The settings window's port field goes from 0 to 65535; a larger number
// would reach the channel as its low 16 bits, a different port.
uint32_t PortFromText(const std::string& text) {
  const int32_t port = StrToInt(text);
  if (port < 0 || port > 65535) {
    throw EConvertError("'" + text + "' is not a port number (0 to 65535)");
  }
  return static_cast<uint32_t>(port);
}

// The gateway reads an interval of 0 or less as 60000; refusing it here
// keeps the file saying what the gateway does.
uint32_t PollTimeFromText(const std::string& text) {
  const int32_t milliseconds = StrToInt(text);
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
    if (SameTextAscii(text, word.Text)) return word.Value;
  }
  throw EConvertError("'" + text +
                      "' is not a valid Boolean value (1 or 0, true or false, yes or no)");
}

std::string StorablePassword(const std::string& text) {
  const std::string fault = PasswordFault(text);
  if (!fault.empty()) throw EConvertError("the password " + fault);
  return text;
}

// "DE, EN or IT".
std::string OfferedLanguageCodes() {
  std::string codes;
  const size_t count = std::size(kControlLanguages);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) codes += i + 1 == count ? " or " : ", ";
    codes += kControlLanguages[i].Code;
  }
  return codes;
}

// The code of the settings window's language list that `text` names, in the
// list's letter case, so that the window shows it chosen.
std::string OfferedLanguage(const std::string& text) {
  for (const TControlLanguage& language : kControlLanguages) {
    if (SameTextAscii(text, language.Code)) return language.Code;
  }
  throw EConvertError("'" + text + "' is not a language of the configuration program (" +
                      OfferedLanguageCodes() + ")");
}

TGUID GuidFromText(const std::string& text) {
  THalvernGuid guid;
  guid.SetAsString(text);  // the registry form only, as the settings window takes it
  return guid.Value();
}

// --- values to texts ---------------------------------------------------------------

std::string Flag(bool value) {
  return value ? "1" : "0";
}

template <TFRLInfoServerLogField Field>
std::string ShowLogField(const TOptions& options) {
  return Flag(options.LogOptions().LogFields().Contains(Field));
}

template <TFRLInfoServerLogField Field>
void ApplyLogField(TOptions& options, const std::string& text) {
  TFRLInfoServerLogFields fields = options.LogOptions().LogFields();
  fields.Set(Field, BooleanFromText(text));
  options.LogOptions().SetLogFields(fields);
}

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
     [](const TOptions& o) { return o.Password(); },
     [](TOptions& o, const std::string& t) { o.SetPassword(StorablePassword(t)); }},
    {"SitesPath", cvText, false,
     "folder of the login and error pages; empty: the default web-site folder",
     [](const TOptions& o) { return o.SitesPath(); },
     [](TOptions& o, const std::string& t) { o.SetSitesPath(t); }},
    {"Language", cvText, false, "language of the configuration program: " + OfferedLanguageCodes(),
     [](const TOptions& o) { return o.Language(); },
     [](TOptions& o, const std::string& t) { o.SetLanguage(OfferedLanguage(t)); }},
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
  for (const TConfigKey& key : kKeys) {
    if (SameTextAscii(key.Name, name)) return &key;
  }
  return nullptr;
}

std::string ConfigKeyNames() {
  std::string names;
  for (const TConfigKey& key : kKeys) {
    if (!names.empty()) names += ", ";
    names += key.Name;
  }
  return names;
}

void ApplyConfigValue(const TConfigKey& key, TFRLInfoServerOptions& options,
                      const std::string& text) {
  if (text.size() > kMaxConfigValueBytes) {
    throw EConvertError("the value is longer than " + std::to_string(kMaxConfigValueBytes) +
                        " bytes");
  }
  const std::string fault = TextFault(text, IsRefusedInAValue);
  if (!fault.empty()) throw EConvertError("the value " + fault);
  key.Apply(options, text);
}

std::string UnstorableValueReason(const TConfigKey& key, const TFRLInfoServerOptions& options) {
  if (key.Kind == cvPassword) return PasswordFault(options.Password());
  return TextFault(key.Value(options), IsRefusedByXml);
}

std::string ShownValue(const TConfigKey& key, const TFRLInfoServerOptions& options) {
  if (key.Kind == cvPassword) return options.Password().empty() ? "" : "***";
  const std::string value = key.Value(options);
  std::string shown;
  for (size_t pos = 0; pos < value.size();) {
    const size_t start = pos;
    bool valid = true;
    const char32_t c = DecodeUtf8At(value, pos, valid);
    const std::string_view bytes = std::string_view(value).substr(start, pos - start);
    if (valid && !IsSurrogate(c) && !IsControlCharacter(c)) {
      shown += bytes;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    } else {
      for (const char byte : bytes) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(byte));
        shown += escaped;
      }
    }
  }
  return shown;
}
