// The shipped language files: written from their translation lists, and
// the English one covering the texts of the settings window and the
// program's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/ProgramTexts.h"
#include "foundation/HalvernExceptions.h"
#include "i18n/HalvernI18n.h"
#include "i18n/HalvernTranslationList.h"
#include "support/TempFolder.h"

namespace {

// HALVERN_SOURCE_DIR names the source tree, so the tests read the checked-in lists and language
// files.
std::string SourceFile(const std::string& name) {
  return std::string(HALVERN_SOURCE_DIR) + "/i18n/" + name;
}

TEST(LanguageFiles, EachShippedFileIsWhatItsListGives) {
  for (const std::string language : {"EN", "IT"}) {
    const std::string list =
        ReadFileText(SourceFile("translations/ferulanInfoServerControl." + language + ".txt"));
    const std::string shipped =
        ReadFileText(SourceFile("ferulanInfoServerControl." + language + ".lng"));
    // Stops here when the list cannot be read, instead of comparing the shipped file against one
    // made from no pairs.
    ASSERT_FALSE(list.empty()) << language;
    // The shipped file must equal, byte for byte, what the generator makes from the list. The
    // message names the tool that rewrites it.
    EXPECT_EQ(shipped, LanguageFileFromList(ParseTranslationList(list)))
        << language << ": run ferulan-make-lng on the list";
  }
}

TEST(LanguageFiles, TheListsPairsAreWhatTheManagerReadsFromTheFile) {
  for (const std::string language : {"EN", "IT"}) {
    const auto pairs = ParseTranslationList(
        ReadFileText(SourceFile("translations/ferulanInfoServerControl." + language + ".txt")));
    THalvernI18nManager manager;
    manager.LoadStrings(SourceFile("ferulanInfoServerControl." + language + ".lng"));
    // Equal counts mean that no two built-in texts of a list share a hash key.
    EXPECT_EQ(manager.Strings().size(), pairs.size()) << language;
    for (const TTranslationPair& pair : pairs) {
      // Each built-in text, hashed by Translate, must find its own translation in the file.
      EXPECT_EQ(manager.Translate(pair.BuiltIn), pair.Translation) << language;
    }
  }
}

TEST(LanguageFiles, TheEnglishFileCoversTheProgramsTexts) {
  THalvernI18nManager manager;
  manager.LoadStrings(SourceFile("ferulanInfoServerControl.EN.lng"));
  const auto strings = manager.Strings();
  // Every text in kProgramTexts needs an entry in the English file, found by its hash key.
  for (const char* text : kProgramTexts) {
    EXPECT_TRUE(strings.contains(THalvernI18nManager::GetStringHash(text))) << text;
  }
  EXPECT_EQ(manager.Translate("Abbrechen"), "Cancel");
  EXPECT_EQ(manager.Translate("Englisch"), "English");
  // The line break inside this text is CR LF and must match exactly, because it is part of the
  // hashed text.
  EXPECT_EQ(manager.Translate("Systemfehler (Fehlercode: %d).\r\n%s"),
            "System error (error code: %d).\r\n%s");
}

TEST(TranslationList, ReadsPairsAndRefusesFaultyLines) {
  // Lines starting with '#' and empty lines are skipped, and CR LF endings are accepted. A tab
  // separates the built-in text from its translation, and backslash-n becomes CR LF on both sides.
  const auto pairs =
      ParseTranslationList("# comment\r\n\r\nAbbrechen\tCancel\r\nZeile\\nZwei\tLine\\ntwo\n");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].BuiltIn, "Abbrechen");
  EXPECT_EQ(pairs[0].Translation, "Cancel");
  EXPECT_EQ(pairs[1].BuiltIn, "Zeile\r\nZwei");
  EXPECT_EQ(pairs[1].Translation, "Line\r\ntwo");

  // A line without a tab is refused, and so is a second pair for the same built-in text.
  EXPECT_THROW(ParseTranslationList("Abbrechen Cancel\n"), EHalvernException);
  EXPECT_THROW(ParseTranslationList("Abbrechen\tCancel\nAbbrechen\tAbort\n"), EHalvernException);
}

TEST(TranslationList, TheLanguageFileNamesEachTextInACommentBeforeItsEntry) {
  const std::string file = LanguageFileFromList({{"Abbrechen", "Cancel"}, {"a\r\nb", "c"}});
  // Each entry is preceded by a comment line holding its built-in text in escaped form, so a line
  // break shows there as backslash-n.
  EXPECT_EQ(file, "\xEF\xBB\xBF[Dictionary]\n; Abbrechen\n" +
                      LanguageFileEntry(THalvernI18nManager::GetStringHash("Abbrechen"), "Cancel") +
                      "\n; a\\nb\n" +
                      LanguageFileEntry(THalvernI18nManager::GetStringHash("a\r\nb"), "c") + "\n");
}

}  // namespace
