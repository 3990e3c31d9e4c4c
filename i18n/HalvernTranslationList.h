// The source of a shipped language file: the program's German texts, each
// with its translation, kept as a list in the source tree so that the keys
// of the language file are computed from the texts, never typed.
//
// List format (UTF-8): one pair a line, the German text, a tab, the
// translation, both escaped as in a language file (backslash-n for a line
// break, two backslashes for one). Empty lines and lines beginning with "#"
// are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TTranslationPair {
  std::string BuiltIn;
  std::string Translation;
};

// The pairs in list order. Raises EHalvernException naming the line when a
// line has no tab or repeats a German text, or when two German texts have
// the same hash (the language file could not tell them apart).
std::vector<TTranslationPair> ParseTranslationList(std::string_view list);

// The language file for `pairs`: UTF-8 with byte-order mark, the section
// [Dictionary], and for each pair a comment with the German text followed
// by its entry, in list order.
std::string LanguageFileFromList(const std::vector<TTranslationPair>& pairs);
