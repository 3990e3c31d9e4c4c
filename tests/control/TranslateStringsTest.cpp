// Translating a window's Qt texts with a language file, and gathering them
// for one.
#include "control/HalvernTranslateStrings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <map>
#include <string>

#include "i18n/HalvernI18n.h"
#include "support/TempFolder.h"

namespace {

using TDictionary = std::map<int32_t, std::string>;

// The hash under which a text is keyed in language files and in CollectStrings' result.
int32_t Hash(std::string_view text) {
  return THalvernI18nManager::GetStringHash(text);
}

// Converts to std::string so that gtest can compare with plain literals and print both sides.
std::string Text(const QString& text) {
  return text.toStdString();
}

// A small settings window; the names are those its code would give.
struct TWindow {
  // Declared first so that it exists before the members below that take &Window as parent; Qt
  // deletes all children with it.
  QWidget Window;
  QTabWidget* Tabs = new QTabWidget(&Window);
  // Created without a parent; addTab in the constructor makes the tab widget their parent.
  QWidget* LanguagePage = new QWidget;
  QWidget* LogPage = new QWidget;
  QLabel* Info = new QLabel("Sprachauswahl", LanguagePage);
  QComboBox* Languages = new QComboBox(LanguagePage);
  QGroupBox* Group = new QGroupBox("Protokollierungsoptionen", LogPage);
  QRadioButton* LogOn = new QRadioButton("Ja", Group);
  QCheckBox* LogDate = new QCheckBox("Datum und Uhrzeit", Group);
  QLineEdit* LogFile = new QLineEdit(Group);
  // Has no entry in the first test's dictionary, so it shows that untranslated texts are left as
  // they are.
  QLabel* Version = new QLabel("Version 6.1", LanguagePage);
  QPushButton* Cancel = new QPushButton("Abbrechen", &Window);
  QAction* Help = new QAction("Hilfe", &Window);

  // Builds the window's layout, tabs, combo items, tooltip and placeholder, so that each kind of
  // Qt text the translation handles occurs once.
  TWindow() {
    Window.setWindowTitle("Ferulan InfoServer");
    auto* layout = new QVBoxLayout(&Window);
    layout->addWidget(Tabs);
    layout->addWidget(Cancel);
    Tabs->addTab(LanguagePage, "Sprache");
    Tabs->addTab(LogPage, "Protokollierung");
    // Index 1 is the logging page, the second tab added.
    Tabs->setTabToolTip(1, "Protokollierung einstellen");
    Languages->setObjectName("LanguageComboBox");
    // The item data "DE" and "EN" are codes, not texts; they must survive translation.
    Languages->addItem("Deutsch", "DE");
    Languages->addItem("Englisch", "EN");
    // Selecting the second item checks that rewriting item texts keeps the current index.
    Languages->setCurrentIndex(1);
    LogFile->setPlaceholderText("Pfad zur Logdatei");
    LogFile->setText("C:\\Logs\\Server.log");  // the user's value, never translated
    Cancel->setToolTip("Schließt das Fenster");
  }
};

// A manager holding `translations` (German text to translation).
void Fill(THalvernI18nManager& manager, const std::map<std::string, std::string>& translations) {
  TTempFolder folder;
  std::string file = "[Dictionary]\n";
  for (const auto& [german, translated] : translations) {
    file += LanguageFileEntry(Hash(german), translated) + "\n";
  }
  WriteFileText(folder.File("test.lng"), file);
  manager.LoadStrings(folder.File("test.lng"));
}

TEST(TranslateStrings, TranslatesTheWindowsTextsFromALanguageFile) {
  TWindow w;
  THalvernI18nManager manager;
  // The "EN" and log-path entries exist only to prove that item data and a line edit's value are
  // never looked up.
  Fill(manager, {{"Ferulan InfoServer", "Ferulan InfoServer (EN)"},
                 {"Sprache", "Language"},
                 {"Protokollierung", "Logging"},
                 {"Protokollierung einstellen", "Set up logging"},
                 {"Sprachauswahl", "Language selection"},
                 {"Deutsch", "German"},
                 {"Englisch", "English"},
                 {"Protokollierungsoptionen", "Logging options"},
                 {"Ja", "Yes"},
                 {"Datum und Uhrzeit", "Date and time"},
                 {"Pfad zur Logdatei", "Path of the log file"},
                 {"Abbrechen", "Cancel"},
                 {"Schließt das Fenster", "Closes the window"},
                 {"Hilfe", "Help"},
                 {"EN", "must not reach the item data"},
                 {"C:\\Logs\\Server.log", "must not reach the field's value"}});

  // One call walks the whole window, tabs, combo items and the action included.
  TranslateStrings(manager, &w.Window);

  EXPECT_EQ(Text(w.Window.windowTitle()), "Ferulan InfoServer (EN)");
  EXPECT_EQ(Text(w.Tabs->tabText(0)), "Language");
  EXPECT_EQ(Text(w.Tabs->tabText(1)), "Logging");
  EXPECT_EQ(Text(w.Tabs->tabToolTip(1)), "Set up logging");
  EXPECT_EQ(Text(w.Info->text()), "Language selection");
  EXPECT_EQ(Text(w.Languages->itemText(0)), "German");
  EXPECT_EQ(Text(w.Languages->itemText(1)), "English");
  // Item data and the selection are unchanged although "EN" has a translation.
  EXPECT_EQ(w.Languages->itemData(0).toString(), "DE");
  EXPECT_EQ(w.Languages->itemData(1).toString(), "EN");
  EXPECT_EQ(w.Languages->currentIndex(), 1);
  EXPECT_EQ(Text(w.Group->title()), "Logging options");
  EXPECT_EQ(Text(w.LogOn->text()), "Yes");
  EXPECT_EQ(Text(w.LogDate->text()), "Date and time");
  EXPECT_EQ(Text(w.LogFile->placeholderText()), "Path of the log file");
  EXPECT_EQ(Text(w.LogFile->text()), "C:\\Logs\\Server.log");
  EXPECT_EQ(Text(w.Cancel->text()), "Cancel");
  EXPECT_EQ(Text(w.Cancel->toolTip()), "Closes the window");
  EXPECT_EQ(Text(w.Help->text()), "Help");
  EXPECT_EQ(Text(w.Version->text()), "Version 6.1");  // no translation: unchanged
}

// Each text that has a translation is also the key of another one; the results show a single
// lookup per text.
TEST(TranslateStrings, EachTextIsTranslatedOnceNotAgainAsItsOwnTranslation) {
  TWindow w;
  THalvernI18nManager manager;
  // Chains: a second pass would turn "Language" into "Wrong".
  Fill(manager, {{"Sprache", "Language"},
                 {"Language", "Wrong"},
                 {"Abbrechen", "Cancel"},
                 {"Cancel", "Wrong"},
                 {"Englisch", "English"},
                 {"English", "Wrong"}});
  // A single call; a second pass over the window would be needed for the chained entries to take
  // effect.
  TranslateStrings(manager, &w.Window);
  EXPECT_EQ(Text(w.Tabs->tabText(0)), "Language");
  EXPECT_EQ(Text(w.Cancel->text()), "Cancel");
  EXPECT_EQ(Text(w.Languages->itemText(1)), "English");
}

// A manager with nothing loaded must leave every collected text as it was.
TEST(TranslateStrings, AnEmptyDictionaryChangesNothing) {
  TWindow w;
  // Snapshot of all texts before translation, compared again afterwards.
  const TDictionary before = CollectStrings(&w.Window);
  THalvernI18nManager manager;
  TranslateStrings(manager, &w.Window);
  EXPECT_EQ(CollectStrings(&w.Window), before);
  EXPECT_EQ(Text(w.Cancel->text()), "Abbrechen");
}

// The file dialog is a child of `window`, so translating `window` reaches its title and name
// filters without the dialog being shown.
TEST(TranslateStrings, TranslatesTheTitleAndNameFiltersOfAFileDialog) {
  QWidget window;
  auto* dialog = new QFileDialog(&window, "Wählen Sie eine Log-Datei aus");
  // Uses Qt's own dialog widget instead of the platform's.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setNameFilters({"Log-Dateien (*.log)", "Alle Dateien (*)"});
  THalvernI18nManager manager;
  Fill(manager, {{"Wählen Sie eine Log-Datei aus", "Choose a log file"},
                 {"Log-Dateien (*.log)", "Log files (*.log)"}});
  TranslateStrings(manager, &window);
  EXPECT_EQ(Text(dialog->windowTitle()), "Choose a log file");
  // Only the first filter has an entry; the second stays German and the order of the filters is
  // kept.
  EXPECT_EQ(dialog->nameFilters(), (QStringList{"Log files (*.log)", "Alle Dateien (*)"}));
}

// Reads the English file from the source tree and checks a few texts of the test window with it.
TEST(TranslateStrings, TheShippedEnglishFileTranslatesTheWindow) {
  TWindow w;
  THalvernI18nManager manager;
  manager.LoadStrings(std::string(HALVERN_SOURCE_DIR) + "/i18n/ferulanInfoServerControl.EN.lng");
  TranslateStrings(manager, &w.Window);
  EXPECT_EQ(Text(w.Cancel->text()), "Cancel");
  EXPECT_EQ(Text(w.Tabs->tabText(0)), "Language");
  EXPECT_EQ(Text(w.Languages->itemText(1)), "English");
  // The item data stays "EN" even with the real English file loaded.
  EXPECT_EQ(w.Languages->itemData(1).toString(), "EN");
}

// Fifteen texts, each under its hash; the map holds each text once however often it occurs in the
// window.
TEST(CollectStrings, GathersEveryNonEmptyTextOnceKeyedByItsHash) {
  TWindow w;
  TDictionary expected;
  for (const char* text :
       {"Ferulan InfoServer", "Sprache", "Protokollierung", "Protokollierung einstellen",
        "Sprachauswahl", "Deutsch", "Englisch", "Protokollierungsoptionen", "Ja",
        "Datum und Uhrzeit", "Pfad zur Logdatei", "Version 6.1", "Abbrechen",
        "Schließt das Fenster", "Hilfe"}) {
    // The key is the same hash that Hash gives the translation lookup.
    expected.emplace(Hash(text), text);
  }
  // Item data and a field's value are no texts of the window.
  EXPECT_EQ(CollectStrings(&w.Window), expected);
}

// Writes the collected texts out and loads them back; the round trip must give the same map.
TEST(CollectStrings, TheExtractedFileHoldsTheTextsReadyForTranslation) {
  TWindow w;
  TTempFolder folder;
  const TDictionary collected = CollectStrings(&w.Window);
  WriteExtractedStrings(folder.File("extracted.lng"), collected);
  THalvernI18nManager manager;
  manager.LoadStrings(folder.File("extracted.lng"));
  EXPECT_EQ(manager.Strings(), collected);
  // Each entry is written in the form LanguageFileEntry produces, with the untranslated German
  // text as its value.
  EXPECT_NE(ReadFileText(folder.File("extracted.lng"))
                .find(LanguageFileEntry(Hash("Abbrechen"), "Abbrechen")),
            std::string::npos);
}

}  // namespace
