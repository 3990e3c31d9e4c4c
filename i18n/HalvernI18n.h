// The translation manager of the configuration program and its language
// files.
//
// The program is written with German texts. A language file maps each of
// them to its translation, keyed not by an identifier but by a hash of the
// German text (GetStringHash), so a file stays valid for as long as the
// text is unchanged, wherever it is used. One manager lives for the whole
// program; installed as the built-in text lookup it translates the messages
// of the libraries too.
//
// Language file: INI text with one section, [Dictionary], whose lines are
// "XXXXXXXX=translation" with the hash as hexadecimal digits and the
// translation escaped (EscapeString). A byte-order mark selects UTF-8,
// UTF-16 LE or UTF-16 BE; without one the file is Windows-1252.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "foundation/HalvernSynchronization.h"

class THalvernI18nManager {
 public:
  THalvernI18nManager() = default;
  // Ends the routing of built-in texts through this manager, if it was installed.
  ~THalvernI18nManager();
  THalvernI18nManager(const THalvernI18nManager&) = delete;
  THalvernI18nManager& operator=(const THalvernI18nManager&) = delete;

  void ClearStrings();
  // Replaces the dictionary by the file's entries; a missing file gives an
  // empty dictionary. A key that is not hexadecimal ends the load with
  // EConvertError, keeping the entries before it; a file that exists but
  // cannot be read raises EHalvernFileHandleError and changes nothing.
  void LoadStrings(const std::string& file_name);
  // Writes every entry with a non-empty translation as a language file
  // (UTF-8 with byte-order mark), replacing the file. Raises
  // EHalvernFileHandleError when it cannot be written.
  void SaveStrings(const std::string& file_name) const;

  // The translation of the German text `builtin`, or the text itself when
  // the dictionary has none.
  std::string Translate(std::string_view builtin) const;
  // Brings the dictionary in line with the program's German texts (hash to
  // text): a text without an entry gets one holding the German text, ready
  // for translation; an entry whose text the program no longer has goes.
  void MergeStrings(const std::map<int32_t, std::string>& builtin_texts);
  // A copy of the dictionary.
  std::map<int32_t, std::string> Strings() const;

  // Routes every built-in message text (HalvernBuiltInText) through
  // Translate until this manager is destroyed.
  void InstallAsBuiltInTextLookup();

  // lookup3's hashlittle over the text's UTF-16 code units as little-endian
  // bytes, start value 0, read as a signed number.
  static int32_t GetStringHash(std::string_view utf8_text);
  // Backslashes doubled, then each line break (CR LF, LF CR, LF, CR) written
  // as backslash-n, so that a translation fits on one line.
  static std::string EscapeString(std::string_view text);
  // Read once from left to right: two backslashes give one, backslash-n a
  // line break (CR LF); any other character, a lone backslash included,
  // stands for itself.
  static std::string UnEscapeString(std::string_view text);

 private:
  mutable THalvernCriticalSection FDictionaryLock;
  std::map<int32_t, std::string> FDictionary HALVERN_GUARDED_BY(FDictionaryLock);
  bool FInstalled = false;
};

// One line of a language file without its line end: the key as eight
// upper-case hexadecimal digits, "=", the escaped text.
std::string LanguageFileEntry(int32_t key, std::string_view text);

// The language file of the program at `program_path` for `language`: the
// path without its extension, ".", the language, ".lng" — or, when there is
// no such file but an installed one, <prefix>/share/ferulan/control/ with
// that file name for a program in <prefix>/bin. The language comes
// from the configuration file and becomes part of a file name, so only 2 to
// 8 ASCII letters are taken; for anything else the result is "" (no
// language file).
std::string LanguageFilePath(const std::string& program_path, const std::string& language);
