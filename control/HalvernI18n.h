// Placeholder until the i18n branch lands: the translation manager with the
// interface that branch provides. Its hash and file handling are stand-ins
// just good enough for the settings window's tests.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

class THalvernI18nManager {
 public:
  THalvernI18nManager() = default;
  THalvernI18nManager(const THalvernI18nManager&) = delete;
  THalvernI18nManager& operator=(const THalvernI18nManager&) = delete;

  void ClearStrings();
  // Reads "KEY=text" lines of the section "[Dictionary]"; a key that is not
  // hexadecimal raises EConvertError. A missing file reads as empty.
  void LoadStrings(const std::string& file_name);
  void SaveStrings(const std::string& file_name) const;
  std::string Translate(std::string_view text) const;
  void InstallAsBuiltInTextLookup();

  static int32_t GetStringHash(std::string_view text);

 private:
  mutable std::mutex FLock;
  std::map<int32_t, std::string> FDictionary;
};

// The program path without its extension, ".", the language, ".lng"; empty
// when the language is not 2 to 8 letters.
std::string LanguageFilePath(const std::string& program_path, const std::string& language);
