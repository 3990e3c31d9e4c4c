#include "configtool/ConfigKeys.h"

#include <cstdint>
#include <cstdio>
#include <variant>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernText.h"
#include "platform/Utf8.h"

namespace {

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

int64_t NumberFromText(const TFRLSetting& key, const std::string& text) {
  const int64_t number = std::get<int64_t>(FRLSettingValueOfText(key, text));
  if (number < key.Range.Minimum || number > key.Range.Maximum) {
    throw EConvertError("'" + text + "' is not " + key.ValidValues);
  }
  return number;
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
std::string ChoiceCodes(const TFRLSetting& key) {
  std::string codes;
  const size_t count = key.Choices.size();
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) codes += i + 1 == count ? " or " : ", ";
    codes += key.Choices[i].Code;
  }
  return codes;
}

// The choice that `text` names, in the choice's letter case, so that the
// settings window shows it chosen.
std::string ChoiceFromText(const TFRLSetting& key, const std::string& text) {
  for (const TFRLSettingChoice& choice : key.Choices) {
    if (SameTextAscii(text, choice.Code)) return choice.Code;
  }
  throw EConvertError("'" + text + "' is not " + key.ValidValues + " (" + ChoiceCodes(key) + ")");
}

TFRLSettingValue ValueFromText(const TFRLSetting& key, const std::string& text) {
  switch (key.Type) {
    case stText:
      return key.Choices.empty() ? text : ChoiceFromText(key, text);
    case stPassword:
      return StorablePassword(text);
    case stInteger:
      return NumberFromText(key, text);
    case stBoolean:
      return BooleanFromText(text);
    case stGuid:
      break;
  }
  return FRLSettingValueOfText(key, text);
}

}  // namespace

std::string ConfigKeyNames() {
  std::string names;
  for (const TFRLSetting& key : FRLSettings()) {
    if (!names.empty()) names += ", ";
    names += key.Name;
  }
  return names;
}

std::string ConfigKeyMeaning(const TFRLSetting& key) {
  if (key.Choices.empty()) return key.Help;
  return std::string(key.Help) + ": " + ChoiceCodes(key);
}

void ApplyConfigValue(const TFRLSetting& key, TFRLInfoServerOptions& options,
                      const std::string& text) {
  if (text.size() > kMaxConfigValueBytes) {
    throw EConvertError("the value is longer than " + std::to_string(kMaxConfigValueBytes) +
                        " bytes");
  }
  const std::string fault = TextFault(text, IsRefusedInAValue);
  if (!fault.empty()) throw EConvertError("the value " + fault);
  key.Access.Set(options, ValueFromText(key, text));
}

std::string UnstorableValueReason(const TFRLSetting& key, const TFRLInfoServerOptions& options) {
  const std::string value = FRLSettingText(key, options);
  return key.Type == stPassword ? PasswordFault(value) : TextFault(value, IsRefusedByXml);
}

std::string ShownValue(const TFRLSetting& key, const TFRLInfoServerOptions& options) {
  const std::string value = FRLSettingText(key, options);
  if (key.Type == stPassword) return value.empty() ? "" : "***";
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
