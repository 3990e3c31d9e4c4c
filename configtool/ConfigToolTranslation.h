// The translation of ferulan-config's messages. The program is written in
// German, like the configuration program, and speaks the language that the
// configuration's Language names through a language file of its own,
// ferulan-config.<LANGUAGE>.lng (i18n/translations/ holds its sources),
// looked for as the configuration program looks for its files: beside the
// program (the build tree), or installed in <prefix>/share/ferulan/control
// for a program in <prefix>/bin. Without a file for the language the
// messages stay German.
#pragma once

#include <string>

#include "i18n/HalvernI18n.h"

// Routes the built-in texts (HalvernBuiltInText) through the language file
// for as long as the object lives.
class TConfigToolTranslation {
 public:
  // `program_path` is this program's file; empty, no language file is read.
  TConfigToolTranslation(const std::string& program_path, const std::string& language);

 private:
  THalvernI18nManager FManager;
};
