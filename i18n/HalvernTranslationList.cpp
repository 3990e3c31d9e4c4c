/*
 * Turns a translation list into a language file: ParseTranslationList unescapes each pair and
 * rejects repeated German texts or shared hashes, and LanguageFileFromList re-escapes the texts
 * under keys from GetStringHash.
 */
#include "i18n/HalvernTranslationList.h"

#include <map>

#include "foundation/HalvernExceptions.h"
#include "i18n/HalvernI18n.h"

namespace {

[[noreturn]] void ThrowListError(size_t line_number, const std::string& what) {
  throw EHalvernException("Translation list, line " + std::to_string(line_number) + ": " + what);
}

}  // namespace

std::vector<TTranslationPair> ParseTranslationList(std::string_view list) {
  std::vector<TTranslationPair> pairs;
  // Maps each hash to the first German text giving it; emplace keeps that first one, so a later
  // clash can be named.
  std::map<int32_t, std::string> seen;
  size_t line_number = 0;
  while (!list.empty()) {
    const size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // A last line without a line break takes the rest of the list, ending the loop.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    ++line_number;
    // Dropping a CR before the LF lets CR LF lists parse alike.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) ThrowListError(line_number, "no tab between the texts");
    TTranslationPair pair{THalvernI18nManager::UnEscapeString(line.substr(0, tab)),
                          THalvernI18nManager::UnEscapeString(line.substr(tab + 1))};
    const auto [known, added] =
        seen.emplace(THalvernI18nManager::GetStringHash(pair.BuiltIn), pair.BuiltIn);
    if (!added && known->second == pair.BuiltIn) ThrowListError(line_number, "text repeated");
    if (!added) ThrowListError(line_number, "same hash as \"" + known->second + "\"");
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

std::string LanguageFileFromList(const std::vector<TTranslationPair>& pairs) {
  std::string file = "\xEF\xBB\xBF[Dictionary]\n";
  for (const TTranslationPair& pair : pairs) {
    // The German text as an INI comment line, ahead of its entry.
    file += "; " + THalvernI18nManager::EscapeString(pair.BuiltIn) + "\n";
    file += LanguageFileEntry(THalvernI18nManager::GetStringHash(pair.BuiltIn), pair.Translation);
    file += "\n";
  }
  return file;
}
