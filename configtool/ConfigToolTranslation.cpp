#include "configtool/ConfigToolTranslation.h"

#include <exception>

TConfigToolTranslation::TConfigToolTranslation(const std::string& program_path,
                                               const std::string& language) {
  FManager.InstallAsBuiltInTextLookup();
  if (program_path.empty()) return;
  const std::string file_name = LanguageFilePath(program_path, language);
  if (file_name.empty()) return;
  // As in the configuration program: a language file that does not load
  // leaves the German texts.
  try {
    FManager.LoadStrings(file_name);
  } catch (const std::exception&) {
  }
}
