// The translation manager: escaping, reading and writing language files,
// merging, the language file's name and the built-in text lookup.
#include "i18n/HalvernI18n.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernNumberText.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using TDictionary = std::map<int32_t, std::string>;

// The key under which the manager stores and looks up the translation of `text`. Tests use it to
// write entries for known built-in texts.
int32_t Hash(std::string_view text) {
  return THalvernI18nManager::GetStringHash(text);
}

// The message of StrToInt(text)'s conversion error.
std::string IntegerErrorOf(const std::string& text) {
  // StrToInt raises EConvertError for text that is not an integer, and its message is returned so
  // a test can see whether the built-in text lookup translated it. "(no error)" makes a comparison
  // fail readably when the text did convert.
  try {
    StrToInt(text);
  } catch (const EConvertError& error) {
    return error.what();
  }
  return "(no error)";
}

// A manager loaded from a file holding `bytes`.
TDictionary Loaded(const std::string& bytes) {
  // Each call gets its own folder and a new manager, so no dictionary from an earlier call is
  // seen. The map is returned by value and outlives both.
  TTempFolder folder;
  WriteFileText(folder.File("test.lng"), bytes);
  THalvernI18nManager manager;
  manager.LoadStrings(folder.File("test.lng"));
  return manager.Strings();
}

// --- escaping ------------------------------------------------------------------

TEST(I18nEscaping, BackslashesAreDoubledAndEveryLineBreakBecomesBackslashN) {
  // Every form of line break (CR LF, LF CR, lone LF, lone CR) becomes one backslash-n, and CR LF
  // CR LF gives two. The last case shows why backslashes are doubled: a text holding a backslash
  // and the letter n would otherwise read back as a line break.
  const struct {
    const char* Plain;
    const char* Escaped;
  } cases[] = {
      {"", ""},
      {"Abbrechen", "Abbrechen"},
      {"C:\\Daten", "C:\\\\Daten"},
      {"a\r\nb", "a\\nb"},
      {"a\n\rb", "a\\nb"},
      {"a\nb", "a\\nb"},
      {"a\rb", "a\\nb"},
      {"a\r\n\r\nb", "a\\n\\nb"},
      {"a\\nb", "a\\\\nb"},  // a backslash followed by the letter n
  };
  for (const auto& c : cases) {
    EXPECT_EQ(THalvernI18nManager::EscapeString(c.Plain), c.Escaped) << c.Plain;
  }
}

// Unescaping turns backslash-n into CR LF only, so texts with lone LF or lone CR breaks do not
// come back as they were; only CR LF texts survive a round trip.
TEST(I18nEscaping, UnescapingReadsOnceFromLeftToRight) {
  const struct {
    const char* Escaped;
    const char* Plain;
  } cases[] = {
      {"a\\nb", "a\r\nb"},  // written by hand as backslash-n: a line break
      {"a\\\\nb", "a\\nb"}, {"\\\\\\n", "\\\r\n"},
      {"a\\tb", "a\\tb"},  // a backslash before any other character stands for itself
      {"a\\", "a\\"},       {"\\N", "\\N"},
  };
  // Left to right, three backslashes and n read as one backslash from the first pair, then a line
  // break from the rest, not as a doubled backslash followed by n.
  for (const auto& c : cases) {
    EXPECT_EQ(THalvernI18nManager::UnEscapeString(c.Escaped), c.Plain) << c.Escaped;
  }
}

TEST(I18nEscaping, TextsWithCrLfLineBreaksAndBackslashesSurviveTheRoundTrip) {
  // Every text here has either CR LF breaks or no break at all, since unescaping gives CR LF for
  // each break. A trailing backslash and non-ASCII characters must also come back unchanged.
  for (const char* text : {"Zeile 1\r\nZeile 2", "a\\nb", "C:\\Pfad\\", "\\\\\r\n\\", "ä€"}) {
    EXPECT_EQ(THalvernI18nManager::UnEscapeString(THalvernI18nManager::EscapeString(text)), text)
        << text;
  }
}

// --- reading -------------------------------------------------------------------

TEST(I18nLoading, ReadsTheDictionarySection) {
  // Only lines of the section named Dictionary are read, its header matched after trimming blanks
  // around and inside the brackets. Lines starting with ';', lines without '=' and lines with an
  // empty name are skipped. Key and value are trimmed, and the value is everything after the first
  // '=', so "21=a=b" gives "a=b"; an empty value is kept as "".
  const TDictionary loaded = Loaded(
      "; a comment\n"
      "[Other]\n"
      "00000001=not read\n"
      "  [ Dictionary ]  \n"
      "\n"
      "  0000001F=Cancel  \n"
      "; 00000002=a comment\n"
      "abcdef01=lower case\n"
      "  20  =blanks around the key\n"
      "without equals sign\n"
      "=no name\n"
      "21=a=b\n"
      "22=\n"
      "[Next]\n"
      "00000003=not read\n");
  // 0xabcdef01 is above the int32_t range, so its key is the negative number with the same 32
  // bits.
  const TDictionary expected = {{0x1F, "Cancel"},
                                {static_cast<int32_t>(0xabcdef01), "lower case"},
                                {0x20, "blanks around the key"},
                                {0x21, "a=b"},
                                {0x22, ""}};
  EXPECT_EQ(loaded, expected);
}

TEST(I18nLoading, KeysOfFewerDigitsAndTheLaterOfTwoEqualKeys) {
  // Fewer than eight hex digits are accepted, so "1F" and "0000001F" are the same key 31.
  EXPECT_EQ(Loaded("[Dictionary]\n1F=short\n"), (TDictionary{{0x1F, "short"}}));
  // With two equal keys, the later line wins.
  EXPECT_EQ(Loaded("[Dictionary]\n0000001F=first\n1F=second\n"), (TDictionary{{0x1F, "second"}}));
  // All 32 bits set read as -1, not as an overflow.
  EXPECT_EQ(Loaded("[Dictionary]\nFFFFFFFF=minus one\n"), (TDictionary{{-1, "minus one"}}));
}

TEST(I18nLoading, ASecondDictionarySectionIsIgnored) {
  // Reading stops at the end of the first Dictionary section. A later one spelt "[dictionary]"
  // neither adds key 3 nor changes key 1.
  EXPECT_EQ(Loaded("[Dictionary]\n1=one\n[Other]\n2=two\n[dictionary]\n3=three\n1=changed\n"),
            (TDictionary{{1, "one"}}));
}

TEST(I18nLoading, LinesMayEndWithCrLfLfOrCr) {
  // CR LF, lone CR and lone LF each end a line, and a last line without any ending is still read.
  EXPECT_EQ(Loaded("[Dictionary]\r\n1=one\r\n2=two\r3=three\n4=four"),
            (TDictionary{{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}}));
}

TEST(I18nLoading, ValuesAreUnescaped) {
  // Values go through UnEscapeString: backslash-n becomes CR LF and a doubled backslash becomes
  // one.
  EXPECT_EQ(Loaded("[Dictionary]\n1=Zeile 1\\nZeile 2\n2=C:\\\\Pfad\n"),
            (TDictionary{{1, "Zeile 1\r\nZeile 2"}, {2, "C:\\Pfad"}}));
}

// The bad key raises EConvertError after the load has already replaced the earlier dictionary, so
// key 7 from old.lng is gone and only the entries above the bad line remain. Nine digits exceed 32
// bits, and neither a sign nor a "0x" prefix counts as hexadecimal here.
TEST(I18nLoading, AKeyThatIsNotHexadecimalEndsTheLoadKeepingTheEntriesBeforeIt) {
  const struct {
    const char* Name;
    const char* Bytes;
    TDictionary Kept;
  } cases[] = {
      {"first key bad", "[Dictionary]\nXYZ=bad\n1=one\n", {}},
      {"after valid ones",
       "[Dictionary]\n1=one\n2=two\nG1=bad\n3=three\n",
       {{1, "one"}, {2, "two"}}},
      {"nine digits", "[Dictionary]\n1=one\n100000000=too big\n", {{1, "one"}}},
      {"signed", "[Dictionary]\n1=one\n-1=negative\n", {{1, "one"}}},
      {"C prefix", "[Dictionary]\n0x1F=prefixed\n", {}},
  };
  for (const auto& c : cases) {
    TTempFolder folder;
    WriteFileText(folder.File("test.lng"), c.Bytes);
    THalvernI18nManager manager;
    // Loaded first so the check shows that the failed load replaced this dictionary rather than
    // leaving it in place.
    WriteFileText(folder.File("old.lng"), "[Dictionary]\n7=from before\n");
    manager.LoadStrings(folder.File("old.lng"));
    EXPECT_THROW(manager.LoadStrings(folder.File("test.lng")), EConvertError) << c.Name;
    EXPECT_EQ(manager.Strings(), c.Kept) << c.Name;
  }
}

TEST(I18nLoading, TheByteOrderMarkSelectsTheEncodingAndWithoutOneItIsWindows1252) {
  const std::string entry = "[Dictionary]\n1=Schließen € ä\n";
  std::string utf16le = "\xFF\xFE";
  std::string utf16be = "\xFE\xFF";
  // Each UTF-16 code unit is split into two bytes after the byte order mark: low byte first for
  // little endian, high byte first for big endian.
  for (const char16_t unit : std::u16string(u"[Dictionary]\n1=Schließen € ä\n")) {
    utf16le += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    utf16be += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
  }
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"UTF-8", "\xEF\xBB\xBF" + entry},
      {"UTF-16 LE", utf16le},
      {"UTF-16 BE", utf16be},
      {"Windows-1252",
       "[Dictionary]\n1=Schlie\xDF"
       "en \x80 \xE4\n"},
  };
  for (const auto& c : cases) {
    // Whatever the file's encoding, the stored value is the same UTF-8 text.
    EXPECT_EQ(Loaded(c.Bytes), (TDictionary{{1, "Schließen € ä"}})) << c.Name;
  }
}

TEST(I18nLoading, AMissingFileGivesAnEmptyDictionary) {
  TTempFolder folder;
  THalvernI18nManager manager;
  WriteFileText(folder.File("old.lng"), "[Dictionary]\n7=from before\n");
  manager.LoadStrings(folder.File("old.lng"));
  // A missing file raises nothing and leaves an empty dictionary in place of the one loaded
  // before.
  manager.LoadStrings(folder.File("missing.lng"));
  EXPECT_TRUE(manager.Strings().empty());
}

TEST(I18nLoading, AFileThatCannotBeReadRaisesAndChangesNothing) {
  TTempFolder folder;
  // A folder named like a language file exists but cannot be read as a file.
  fs::create_directory(folder.File("folder.lng"));
  THalvernI18nManager manager;
  WriteFileText(folder.File("old.lng"), "[Dictionary]\n7=from before\n");
  manager.LoadStrings(folder.File("old.lng"));
  // Unlike a missing file or a bad key, a file that cannot be read leaves the earlier dictionary
  // untouched.
  EXPECT_THROW(manager.LoadStrings(folder.File("folder.lng")), EHalvernFileHandleError);
  EXPECT_EQ(manager.Strings(), (TDictionary{{7, "from before"}}));
}

// --- writing -------------------------------------------------------------------

TEST(I18nSaving, WritesUpperCaseKeysAndEscapedValuesAndSkipsEmptyOnes) {
  TTempFolder folder;
  THalvernI18nManager manager;
  // On an empty manager MergeStrings adds every given entry, so all three keys are present before
  // the save.
  manager.MergeStrings({{0x1F, "Zeile 1\r\nZeile 2"}, {-1, "C:\\Pfad"}, {0x2A, ""}});
  manager.SaveStrings(folder.File("out.lng"));
  // The file starts with the UTF-8 byte order mark. Keys are eight upper-case hex digits in
  // ascending signed order, so -1 (FFFFFFFF) comes before 0x1F; values are escaped, and key 0x2A
  // with its empty value is left out.
  EXPECT_EQ(ReadFileText(folder.File("out.lng")),
            "\xEF\xBB\xBF[Dictionary]\nFFFFFFFF=C:\\\\Pfad\n0000001F=Zeile 1\\nZeile 2\n");
}

TEST(I18nSaving, WhatIsSavedLoadsBackUnchanged) {
  TTempFolder folder;
  // Keys are real text hashes. The values hold a literal backslash and n, a CR LF break, non-ASCII
  // letters and a character outside the Basic Multilingual Plane, all of which must load back
  // equal.
  const TDictionary texts = {{Hash("Abbrechen"), "Cancel"},
                             {Hash("Hilfe"), "a\\nb stays a backslash and n"},
                             {Hash("Zeilen"), "one\r\ntwo"},
                             {Hash("Sprache"), "Lingua ä € 😀"}};
  THalvernI18nManager saved;
  saved.MergeStrings(texts);
  saved.SaveStrings(folder.File("out.lng"));
  THalvernI18nManager loaded;
  loaded.LoadStrings(folder.File("out.lng"));
  EXPECT_EQ(loaded.Strings(), texts);
}

TEST(I18nSaving, AFileThatCannotBeWrittenRaises) {
  TTempFolder folder;
  THalvernI18nManager manager;
  manager.MergeStrings({{1, "one"}});
  // The folder "missing" does not exist, and the save raises instead of creating it.
  EXPECT_THROW(manager.SaveStrings(folder.File("missing/out.lng")), EHalvernFileHandleError);
}

// --- translating and merging ---------------------------------------------------

TEST(I18nTranslate, GivesTheTranslationOrTheTextItself) {
  TTempFolder folder;
  WriteFileText(folder.File("en.lng"),
                "[Dictionary]\n" + LanguageFileEntry(Hash("Abbrechen"), "Cancel") + "\n");
  THalvernI18nManager manager;
  // Translate hashes the text and looks the key up. With no entry, as before any load, it returns
  // the text itself.
  EXPECT_EQ(manager.Translate("Abbrechen"), "Abbrechen");
  manager.LoadStrings(folder.File("en.lng"));
  EXPECT_EQ(manager.Translate("Abbrechen"), "Cancel");
  // The hash depends on letter case, so "abbrechen" finds no entry.
  EXPECT_EQ(manager.Translate("abbrechen"), "abbrechen");
  EXPECT_EQ(manager.Translate(""), "");
  // ClearStrings empties the dictionary, so lookups fall back to the text again.
  manager.ClearStrings();
  EXPECT_EQ(manager.Translate("Abbrechen"), "Abbrechen");
}

TEST(I18nMerge, AddsMissingTextsKeepsTranslationsAndDropsWhatTheProgramNoLongerHas) {
  TTempFolder folder;
  WriteFileText(folder.File("en.lng"), "[Dictionary]\n1=One\n2=Two\n");
  THalvernI18nManager manager;
  manager.LoadStrings(folder.File("en.lng"));
  // MergeStrings keeps the loaded translation of key 2 over the given "Zwei", adds key 3 with its
  // given text, and drops key 1, which the given set lacks.
  manager.MergeStrings({{2, "Zwei"}, {3, "Drei"}});
  EXPECT_EQ(manager.Strings(), (TDictionary{{2, "Two"}, {3, "Drei"}}));
}

// --- the language file's name --------------------------------------------------

TEST(I18nLanguageFile, IsTheProgramPathWithoutExtensionAndTheLanguage) {
  // Only the program's last extension is dropped, a dot in a folder name is kept, and the language
  // is used with its letters as given.
  const struct {
    const char* Program;
    const char* Language;
    const char* Expected;
  } cases[] = {
      {"/opt/ferulan/ferulanInfoServerControl", "EN",
       "/opt/ferulan/ferulanInfoServerControl.EN.lng"},
      {"/opt/ferulan/ferulanInfoServerControl.exe", "EN",
       "/opt/ferulan/ferulanInfoServerControl.EN.lng"},
      {"/opt/fe.rulan/control", "en", "/opt/fe.rulan/control.en.lng"},  // used as stored
      {"/opt/ferulan/control", "DEde", "/opt/ferulan/control.DEde.lng"},
      {"/opt/ferulan/control", "ABCDEFGH", "/opt/ferulan/control.ABCDEFGH.lng"},
      // A language that is not 2 to 8 ASCII letters names no file.
      {"/opt/ferulan/control", "", ""},
      {"/opt/ferulan/control", "E", ""},
      {"/opt/ferulan/control", "ENGLISHXX", ""},
      {"/opt/ferulan/control", "E1", ""},
      {"/opt/ferulan/control", "../x", ""},
      {"/opt/ferulan/control", "EN/", ""},
      {"/opt/ferulan/control", "ÄÖ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageFilePath(c.Program, c.Language), c.Expected) << c.Language;
  }
}

TEST(I18nLanguageFile, InstalledFilesLieUnderShareUnlessOneLiesBesideTheProgram) {
  TTempFolder folder;
  // The program lies in <prefix>/bin, and the installed language file lies in the share folder
  // below the same prefix.
  const std::filesystem::path prefix = folder.Path() / "usr";
  const std::filesystem::path shared = prefix / "share" / "ferulan" / "control";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(shared);
  const std::string program = (prefix / "bin" / "ferulanInfoServerControl").string();
  // Only the file's existence matters; writing nothing creates it empty.
  std::ofstream(shared / "ferulanInfoServerControl.EN.lng") << "";

  // With no file beside the program, the one under share is found.
  EXPECT_EQ(LanguageFilePath(program, "EN"), (shared / "ferulanInfoServerControl.EN.lng").string());
  // No file anywhere: the place beside the program, as in the build tree.
  EXPECT_EQ(LanguageFilePath(program, "IT"), program + ".IT.lng");
  // A file beside the program wins.
  std::ofstream(program + ".EN.lng") << "";
  EXPECT_EQ(LanguageFilePath(program, "EN"), program + ".EN.lng");
}

// --- the built-in text lookup --------------------------------------------------

TEST(I18nBuiltInTexts, AnInstalledManagerTranslatesTheLibrarysMessagesUntilItIsGone) {
  // The format of StrToInt's conversion error. Its hash is the key of the German translation,
  // which keeps '%s' so the message is still formatted with the rejected text.
  const std::string format = "'%s' is not a valid integer value";
  // 5000 characters, longer than the 4095 code units the lookup keeps; only the hash of the first
  // 4095 has an entry.
  const std::string long_text(5000, 'x');
  TTempFolder folder;
  WriteFileText(folder.File("de.lng"),
                "[Dictionary]\n" + LanguageFileEntry(Hash(format), "'%s' ist keine Ganzzahl") +
                    "\n" + LanguageFileEntry(Hash(long_text.substr(0, 4095)), "cut") + "\n");
  {
    THalvernI18nManager manager;
    // From here on, HalvernBuiltInText and library messages such as StrToInt's go through this
    // manager's dictionary.
    manager.InstallAsBuiltInTextLookup();
    EXPECT_EQ(HalvernBuiltInText(format), format);  // nothing loaded yet
    manager.LoadStrings(folder.File("de.lng"));
    EXPECT_EQ(IntegerErrorOf("zwölf"), "'zwölf' ist keine Ganzzahl");
    // The text is cut to 4095 code units before it is looked up.
    EXPECT_EQ(HalvernBuiltInText(long_text), "cut");
    // Translate itself does not cut the text, so the full 5000 characters find no entry.
    EXPECT_EQ(manager.Translate(long_text), long_text);
  }
  // Leaving the block destroyed the manager, which removed it as the lookup, so texts come back
  // unchanged.
  EXPECT_EQ(HalvernBuiltInText(format), format);
  EXPECT_EQ(IntegerErrorOf("zwölf"), "'zwölf' is not a valid integer value");
}

TEST(I18nBuiltInTexts, AManagerThatWasNeverInstalledLeavesTheLookupAlone) {
  THalvernI18nManager installed;
  installed.InstallAsBuiltInTextLookup();
  TTempFolder folder;
  WriteFileText(folder.File("en.lng"),
                "[Dictionary]\n" + LanguageFileEntry(Hash("Fehler"), "Error") + "\n");
  installed.LoadStrings(folder.File("en.lng"));
  { THalvernI18nManager other; }
  EXPECT_EQ(HalvernBuiltInText("Fehler"), "Error");
}

TEST(I18nBuiltInTexts, ABadKeyWhileInstalledRaisesItsTranslatedConversionError) {
  // The conversion error is raised while the load holds the dictionary
  // lock, and its message is looked up in that same dictionary.
  TTempFolder folder;
  // The translated format sits on the line before the bad key, so it is already in the dictionary
  // when the error is raised.
  WriteFileText(folder.File("de.lng"),
                "[Dictionary]\n" +
                    LanguageFileEntry(Hash("'%s' is not a valid integer value"), "'%s' falsch") +
                    "\nXYZ=bad\n");
  THalvernI18nManager manager;
  manager.InstallAsBuiltInTextLookup();
  try {
    manager.LoadStrings(folder.File("de.lng"));
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    // The key reaches the conversion with a '$' before it, as the message shows, and the message
    // takes the translated format.
    EXPECT_STREQ(error.what(), "'$XYZ' falsch");
  }
  // The entry above the bad line stays loaded.
  EXPECT_EQ(manager.Strings().size(), 1u);
}

}  // namespace
