// The shipped language files: written from their translation lists, and
// the English one covering the texts of the settings window and the
// program's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/HalvernI18n.h"
#include "control/HalvernTranslationList.h"
#include "foundation/HalvernExceptions.h"
#include "support/TempFolder.h"

namespace {

std::string SourceFile(const std::string& name) {
  // HALVERN_SOURCE_DIR is a macro naming the source tree. The tests read the language and list
  // files there, not copies in the build tree.
  return std::string(HALVERN_SOURCE_DIR) + "/control/" + name;
}

TEST(LanguageFiles, EachShippedFileIsWhatItsListGives) {
  // Each language code goes into both file names: the list in translations/ and the shipped .lng
  // next to it.
  for (const std::string language : {"EN", "IT"}) {
    const std::string list =
        ReadFileText(SourceFile("translations/ferulanInfoServerControl." + language + ".txt"));
    const std::string shipped =
        ReadFileText(SourceFile("ferulanInfoServerControl." + language + ".lng"));
    ASSERT_FALSE(list.empty()) << language;
    // The shipped file must match byte for byte what LanguageFileFromList builds from the list.
    // The failure message names the command that rebuilds it.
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
    // Strings is keyed by a hash of the built-in text, so equal counts also rule out entries in
    // the file that are missing from the list, and two built-in texts whose hashes would merge
    // into one entry.
    EXPECT_EQ(manager.Strings().size(), pairs.size()) << language;
    for (const TTranslationPair& pair : pairs) {
      // Translate looks each entry up by its German built-in text and must give the list's
      // translation.
      EXPECT_EQ(manager.Translate(pair.BuiltIn), pair.Translation) << language;
    }
  }
}

// The German texts of the settings window, its file dialog and the
// program's messages; each needs an English entry.
const char* const kProgramTexts[] = {
    "Ferulan InfoServer",
    "OK",
    "Abbrechen",
    "Info",
    "Server-Verbindung",
    "Plandatei",
    "Protokollierung",
    "Erweitert",
    "Sprache",
    "Hilfe",
    "Definieren Sie hier die Verbindungsdaten zum Ferulan Server.",
    "Ferulan Server",
    "IP-Adresse",
    "Portnummer",
    "Benutzername",
    "Passwort",
    "Webseiten-Pfad",
    "Ordner auswählen...",
    "Wählen Sie hier die Vorgabe-Plandatei aus, auf die sich der Ferulan Server für die Ausgabe "
    "von Plandaten beziehen soll, falls beim Aufruf explizit keine Angabe zum Plan "
    "(..file=<GUID>..) gemacht wurde.",
    "Vorgabe-Plandatei",
    "GUID der Plandatei",
    "Name der Plandatei",
    "Definieren Sie hier, welche Optionen bezüglich der Protokollierung von Ereignissen des "
    "Ferulan InfoServer gelten sollen.",
    "Protokollierungsoptionen",
    "Ja",
    "Nein",
    "Pfad zur Logdatei",
    "Datum und Uhrzeit",
    "Browser",
    "URL",
    "Setzen Sie hier erweiterte Einstellungen für den Ferulan InfoServer.",
    "Erweiterte Optionen",
    "Intervall zur Konfigurationsprüfung",
    "Wählen Sie die gewünschte Sprache aus, die beim nächsten Start der Ferulan InfoServer "
    "Steuerung für die Benutzeroberfläche verwendet werden soll.",
    "Sprachauswahl",
    "Deutsch",
    "Englisch",
    "Italienisch",
    "Online-Dokumentation",
    "In der Ferulan Online-Dokumentation finden Sie alles, was Sie zu Ferulan InfoServer wissen "
    "müssen.",
    "Zur Online-Dokumentation",
    "Aktualisierungen herunterladen",
    "Laden Sie das neueste Update des Ferulan InfoServer herunter und installieren Sie es auf "
    "Ihrem Computer.",
    "Auf Aktualisierungen überprüfen",
    "Wählen Sie eine Log-Datei aus",
    "Log-Dateien (*.log)",
    "Fehler",
    "'%s' is not a valid integer value",
    "'%s' is not a valid GUID value",
    "Systemfehler (Fehlercode: %d).\r\n%s",
    "Die Datei \"%s\" kann nicht gespeichert werden (Fehlercode: %d).\r\n%s"};

TEST(LanguageFiles, TheEnglishFileCoversTheProgramsTexts) {
  THalvernI18nManager manager;
  manager.LoadStrings(SourceFile("ferulanInfoServerControl.EN.lng"));
  const auto strings = manager.Strings();
  for (const char* text : kProgramTexts) {
    // Coverage is checked by looking up each German text's hash in the loaded map, not through
    // Translate, so only an entry actually present in the file counts.
    EXPECT_TRUE(strings.contains(THalvernI18nManager::GetStringHash(text))) << text;
  }
  EXPECT_EQ(manager.Translate("Abbrechen"), "Cancel");
  EXPECT_EQ(manager.Translate("Englisch"), "English");
  // The %d and %s placeholders and the CRLF must come through translation unchanged, because the
  // translated text is later used as the format.
  EXPECT_EQ(manager.Translate("Systemfehler (Fehlercode: %d).\r\n%s"),
            "System error (error code: %d).\r\n%s");
}

TEST(TranslationList, ReadsPairsAndRefusesFaultyLines) {
  // A '#' comment line and an empty line are skipped, and both CRLF and LF line ends are accepted.
  // The two-character escape \n becomes CRLF on both sides of the tab.
  const auto pairs =
      ParseTranslationList("# comment\r\n\r\nAbbrechen\tCancel\r\nZeile\\nZwei\tLine\\ntwo\n");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].BuiltIn, "Abbrechen");
  EXPECT_EQ(pairs[0].Translation, "Cancel");
  EXPECT_EQ(pairs[1].BuiltIn, "Zeile\r\nZwei");
  EXPECT_EQ(pairs[1].Translation, "Line\r\ntwo");

  // A line without a tab between the texts, and a built-in text listed twice, each make the parser
  // throw.
  EXPECT_THROW(ParseTranslationList("Abbrechen Cancel\n"), EHalvernException);
  EXPECT_THROW(ParseTranslationList("Abbrechen\tCancel\nAbbrechen\tAbort\n"), EHalvernException);
}

TEST(TranslationList, TheLanguageFileNamesEachTextInACommentBeforeItsEntry) {
  const std::string file = LanguageFileFromList({{"Abbrechen", "Cancel"}, {"a\r\nb", "c"}});
  // The file starts with a UTF-8 byte order mark and a [Dictionary] header. Each entry follows a
  // "; " comment with its built-in text, in which a CRLF is written back as \n so the comment
  // stays on one line.
  EXPECT_EQ(file, "\xEF\xBB\xBF[Dictionary]\n; Abbrechen\n" +
                      LanguageFileEntry(THalvernI18nManager::GetStringHash("Abbrechen"), "Cancel") +
                      "\n; a\\nb\n" +
                      LanguageFileEntry(THalvernI18nManager::GetStringHash("a\r\nb"), "c") + "\n");
}

}  // namespace
