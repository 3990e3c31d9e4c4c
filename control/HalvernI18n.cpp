// Placeholder until the i18n branch lands.
#include "control/HalvernI18n.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernExceptions.h"

void THalvernI18nManager::ClearStrings() {
  const std::lock_guard lock(FLock);
  FDictionary.clear();
}

// Clears first, so a missing file or a bad key leaves an empty or partly loaded dictionary; the
// lock is taken per entry, so Translate may run between entries.
void THalvernI18nManager::LoadStrings(const std::string& file_name) {
  ClearStrings();
  std::ifstream file(file_name);
  std::string line;
  bool in_dictionary = false;
  while (std::getline(file, line)) {
    // Drops the CR of CR LF lines, such as those SaveStrings writes.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Any other section header stops the reading of entries until "[Dictionary]" comes again.
      in_dictionary = line == "[Dictionary]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!in_dictionary || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    if (key.empty() || !std::all_of(key.begin(), key.end(), ::isxdigit)) {
      throw EConvertError("'" + key + "' is not a valid integer value");
    }
    const std::lock_guard lock(FLock);
    // Example: "FFFFFFFF" is 4294967295, stored as -1, which SaveStrings writes back as FFFFFFFF;
    // a repeated key keeps its last text.
    FDictionary[static_cast<int32_t>(std::stoul(key, nullptr, 16))] = line.substr(equals + 1);
  }
}

void THalvernI18nManager::SaveStrings(const std::string& file_name) const {
  const std::lock_guard lock(FLock);
  std::ofstream file(file_name, std::ios::trunc);
  file << "[Dictionary]\r\n";
  for (const auto& [key, text] : FDictionary) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(key));
    file << hex << '=' << text << "\r\n";
  }
}

std::string THalvernI18nManager::Translate(std::string_view text) const {
  const std::lock_guard lock(FLock);
  const auto found = FDictionary.find(GetStringHash(text));
  // Text without an entry comes back unchanged.
  return found == FDictionary.end() ? std::string(text) : found->second;
}

void THalvernI18nManager::InstallAsBuiltInTextLookup() {
  // The lambda keeps only this, so the manager must outlive any use of the installed lookup.
  SetHalvernBuiltInTextLookup([this](std::string_view text) { return Translate(text); });
}

int32_t THalvernI18nManager::GetStringHash(std::string_view text) {
  uint32_t hash = 2166136261u;  // FNV-1a, a stand-in for the real hash
  // Bytes are taken as unsigned, so the hash does not depend on whether char is signed.
  for (const char c : text) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return static_cast<int32_t>(hash);
}

std::string LanguageFilePath(const std::string& program_path, const std::string& language) {
  const bool letters = std::all_of(language.begin(), language.end(), ::isalpha);
  if (language.size() < 2 || language.size() > 8 || !letters) return "";
  // Example: "/opt/app/tool.bin" and "de" give "/opt/app/tool.de.lng".
  return std::filesystem::path(program_path).replace_extension().string() + "." + language + ".lng";
}
