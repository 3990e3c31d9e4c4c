#include "i18n/HalvernI18n.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"
#include "foundation/HalvernWholeFile.h"
#include "i18n/HalvernLookup3.h"
#include "platform/SystemError.h"

namespace {

constexpr std::string_view kDictionarySection = "Dictionary";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr mode_t kNewFileMode = 0644;

[[noreturn]] void ThrowFileError(std::error_code error) {
  const TSystemError system_error = SystemErrorFromErrno(error.value());
  throw EHalvernFileHandleError(system_error.Code, system_error.Text);
}

// The file's text as UTF-8: the byte-order mark names the encoding, and a
// file without one comes from the Windows world.
std::string DecodeLanguageFile(std::string_view bytes) {
  return DecodedTextFile(bytes, AnsiToUtf8);
}

// Without surrounding blanks and control characters.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<uint8_t>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The lines of `text`, which may end with CR LF, LF or CR.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
  return lines;
}

// The section name of a header line ("[Dictionary]"), or nothing.
std::optional<std::string_view> SectionName(std::string_view line) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return Trimmed(line.substr(1, line.size() - 2));
}

// The trimmed lines of the [Dictionary] section in file order, without
// empty lines and comments. Section names compare as INI names do, without
// regard to case; a second [Dictionary] block is not read.
std::vector<std::string_view> DictionaryLines(std::string_view text) {
  std::vector<std::string_view> entries;
  bool inside = false;
  bool seen = false;
  for (const std::string_view raw_line : Lines(text)) {
    const std::string_view line = Trimmed(raw_line);
    if (line.empty() || line.front() == ';') continue;
    if (const auto section = SectionName(line)) {
      const bool is_dictionary = SameTextAscii(*section, kDictionarySection);
      inside = is_dictionary && !seen;
      seen = seen || is_dictionary;
    } else if (inside) {
      entries.push_back(line);
    }
  }
  return entries;
}

}  // namespace

THalvernI18nManager::~THalvernI18nManager() {
  if (FInstalled) SetHalvernBuiltInTextLookup(nullptr);
}

void THalvernI18nManager::ClearStrings() {
  THalvernLockGuard lock(FDictionaryLock);
  FDictionary.clear();
}

void THalvernI18nManager::LoadStrings(const std::string& file_name) {
  std::string bytes;
  const std::error_code error = ReadWholeFile(file_name, bytes);
  if (error == std::errc::no_such_file_or_directory) {
    bytes.clear();
  } else if (error) {
    ThrowFileError(error);
  }
  const std::string text = DecodeLanguageFile(bytes);

  THalvernLockGuard lock(FDictionaryLock);
  FDictionary.clear();
  for (const std::string_view line : DictionaryLines(text)) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = Trimmed(line.substr(0, equals));
    if (name.empty()) continue;
    // A name that is not hexadecimal raises here and ends the load; what
    // was read before it stays.
    const int32_t key = StrToInt("$" + std::string(name));
    FDictionary[key] = UnEscapeString(line.substr(equals + 1));
  }
}

void THalvernI18nManager::SaveStrings(const std::string& file_name) const {
  std::string bytes(kUtf8Bom);
  bytes += "[";
  bytes += kDictionarySection;
  bytes += "]\n";
  {
    THalvernLockGuard lock(FDictionaryLock);
    for (const auto& [key, text] : FDictionary) {
      if (!text.empty()) bytes += LanguageFileEntry(key, text) + "\n";
    }
  }
  const std::error_code error = ReplaceWholeFile(file_name, bytes, kNewFileMode);
  if (error) ThrowFileError(error);
}

std::string THalvernI18nManager::Translate(std::string_view builtin) const {
  const int32_t key = GetStringHash(builtin);
  THalvernLockGuard lock(FDictionaryLock);
  const auto found = FDictionary.find(key);
  return found == FDictionary.end() ? std::string(builtin) : found->second;
}

void THalvernI18nManager::MergeStrings(const std::map<int32_t, std::string>& builtin_texts) {
  THalvernLockGuard lock(FDictionaryLock);
  FDictionary.insert(builtin_texts.begin(), builtin_texts.end());  // keeps existing keys
  std::erase_if(FDictionary,
                [&](const auto& entry) { return !builtin_texts.contains(entry.first); });
}

std::map<int32_t, std::string> THalvernI18nManager::Strings() const {
  THalvernLockGuard lock(FDictionaryLock);
  return FDictionary;
}

void THalvernI18nManager::InstallAsBuiltInTextLookup() {
  SetHalvernBuiltInTextLookup([this](std::string_view text) { return Translate(text); });
  FInstalled = true;
}

int32_t THalvernI18nManager::GetStringHash(std::string_view utf8_text) {
  const std::u16string units = Utf8ToUtf16(utf8_text);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return static_cast<int32_t>(HashLittle(bytes.data(), bytes.size(), 0));
}

std::string THalvernI18nManager::EscapeString(std::string_view text) {
  std::string escaped = ReplaceAll(text, "\\", "\\\\");
  for (const std::string_view line_break : {"\r\n", "\n\r", "\n", "\r"}) {
    escaped = ReplaceAll(escaped, line_break, "\\n");
  }
  return escaped;
}

std::string THalvernI18nManager::UnEscapeString(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char following = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] == '\\' && following == '\\') {
      plain += '\\';
      ++i;
    } else if (text[i] == '\\' && following == 'n') {
      plain += "\r\n";
      ++i;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

std::string LanguageFileEntry(int32_t key, std::string_view text) {
  char key_text[9];
  std::snprintf(key_text, sizeof key_text, "%08X", static_cast<uint32_t>(key));
  return key_text + ("=" + THalvernI18nManager::EscapeString(text));
}

std::string LanguageFilePath(const std::string& program_path, const std::string& language) {
  const bool letters_only = std::all_of(language.begin(), language.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  if (language.size() < 2 || language.size() > 8 || !letters_only) return "";
  std::filesystem::path path(program_path);
  path.replace_extension();
  const std::string file_name = path.filename().string() + "." + language + ".lng";
  const std::filesystem::path beside = path.parent_path() / file_name;
  // Installed, the program lies in <prefix>/bin and its language files in
  // <prefix>/share/ferulan/control; in the build tree they lie beside it.
  const std::filesystem::path installed =
      path.parent_path().parent_path() / "share" / "ferulan" / "control" / file_name;
  std::error_code ignored;
  if (!std::filesystem::exists(beside, ignored) && std::filesystem::exists(installed, ignored))
    return installed.string();
  return beside.string();
}
