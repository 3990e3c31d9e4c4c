// ferulan-make-lng LIST LANGUAGE_FILE: writes a language file from a
// translation list (i18n/translations/), computing every key from its
// German text. A maintenance tool for the shipped language files.
#include <iostream>
#include <string>

#include "foundation/HalvernWholeFile.h"
#include "i18n/HalvernTranslationList.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ferulan-make-lng LIST LANGUAGE_FILE\n";
    return 2;
  }
  const std::string list_name = argv[1];
  const std::string file_name = argv[2];
  std::string list;
  if (const auto error = ReadWholeFile(list_name, list)) {
    std::cerr << list_name << ": " << error.message() << "\n";
    return 1;
  }
  try {
    const std::string file = LanguageFileFromList(ParseTranslationList(list));
    if (const auto error = ReplaceWholeFile(file_name, file, 0644)) {
      std::cerr << file_name << ": " << error.message() << "\n";
      return 1;
    }
  } catch (const std::exception& error) {
    std::cerr << list_name << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
