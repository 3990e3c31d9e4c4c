// The settings window on a configuration file in a temporary folder: what
// it shows, what "OK" writes, what "Abbrechen", Esc and closing leave, the
// conversion errors that keep it open, the choosers, the documentation
// button and the update button.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ProcessEventsUntil.h"
#include "WindowTestSupport.h"
#include "control/ControlProgram.h"
#include "control/HalvernWaitCursor.h"
#include "control/fMain.h"
#include "control/fUpdateAssist.h"
#include "i18n/HalvernI18n.h"
#include "options/FRLInfoServerOptions.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"
#include "update/UpdateTestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kNullGuid = "{00000000-0000-0000-0000-000000000000}";
// The window receives this as its product version. The Info tab shows it as "Version 6.0.173", and
// the update check passes it on unchanged.
constexpr const char* kProductVersion = "6.0.173";

// Writes a picture of `window` to $FERULAN_UPDATE_SCREENSHOTS when it
// names a folder.
void SaveWindowPicture(QWidget& window, const std::string& name) {
  // The picture is taken even when the variable is unset, so the size check runs in every case.
  const QImage picture = window.grab().toImage();
  EXPECT_EQ(picture.size(), window.size());
  if (const char* folder = std::getenv("FERULAN_UPDATE_SCREENSHOTS")) {
    picture.save(QString::fromStdString(std::string(folder) + "/settings-" + name + ".png"), "PNG");
  }
}

mode_t FileMode(const std::string& file_name) {
  struct stat status {};
  stat(file_name.c_str(), &status);
  // Masks the permission bits together with setuid, setgid and sticky. The stat result is not
  // checked, so a file that cannot be read gives 0 from the zeroed status.
  return status.st_mode & 07777;
}

// Each test gets its own folders, translation manager and dialog recorder. OpenWindow may be
// called many times: each call replaces FWindow, which destroys the previous window.
class MainFormTest : public testing::Test {
 public:
  // The window on the current configuration file, shown.
  TMainForm& OpenWindow() {
    TMainFormSettings settings{.ProductVersion = kProductVersion,
                               .DefaultSitesPath = DefaultSitesPath(),
                               .ProgramFile = FERULAN_CONTROL_PROGRAM,
                               .KeepBrokenFile = false};
    // The options are built with true, as are the TFRLInfoServerOptions(true) objects the tests
    // use to read back what was saved.
    FWindow = TAbstractForm::Create<TMainForm>(FI18n, std::make_unique<TFRLInfoServerOptions>(true),
                                               std::move(settings));
    FWindow->show();
    return *FWindow;
  }

  template <class TControl>
  TControl& Control(const char* name) {
    auto* control = FWindow->findChild<TControl*>(name);
    // A missing control throws with its name, so a renamed object name fails the test clearly
    // instead of dereferencing null.
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }
  std::string Text(const char* name) { return Control<QLineEdit>(name).text().toStdString(); }
  void SetText(const char* name, const std::string& text) {
    Control<QLineEdit>(name).setText(QString::fromStdString(text));
  }
  // A spin field's text as the user may leave it: its edit accepts any
  // text, which the field's own checks would have refused while typing.
  void SetSpinText(const char* name, const std::string& text) {
    Control<QSpinBox>(name).findChild<QLineEdit*>()->setText(QString::fromStdString(text));
  }
  void Click(const char* button) { Control<QPushButton>(button).click(); }

  // The raw file text is read, so a comparison with an earlier copy proves that not a byte was
  // written.
  std::string FileText() const { return ReadFileText(FFolders.ConfigurationFile()); }
  // Ended means hidden and with its options released; a window that is only hidden still has
  // Options() set and does not count.
  bool WindowEnded() const { return !FWindow->isVisible() && FWindow->Options() == nullptr; }

  // The web-site folder below the test's application-data folder.
  std::string DefaultSitesPath() const {
    return (FFolders.Path() / "Quelmar Systems" / "ferulan 6 Infoserver").string();
  }

  TGatewayFolders FFolders;
  THalvernI18nManager FI18n;
  TDialogRecorder FDialogs;
  std::unique_ptr<TMainForm> FWindow;
};

// --- what the window shows and writes ------------------------------------------

TEST_F(MainFormTest, WithoutAConfigurationFileTheWindowShowsTheDefaultsAndOkWritesThem) {
  OpenWindow();
  EXPECT_EQ(FWindow->PageControl()->currentIndex(), 0);
  EXPECT_EQ(Text("EditServerIPAdress"), "");
  // With no configuration file, the port field shows 8100.
  EXPECT_EQ(Control<QSpinBox>("EditServerPort").text(), "8100");
  EXPECT_EQ(Text("EditUsername"), "");
  EXPECT_EQ(Text("EditPassword"), "");
  EXPECT_EQ(Control<QLineEdit>("EditPassword").echoMode(), QLineEdit::Password);
  EXPECT_EQ(Text("EditSitesPath"), DefaultSitesPath());
  EXPECT_TRUE(Control<QRadioButton>("RadioButtonLogOff").isChecked());
  EXPECT_FALSE(Control<QRadioButton>("RadioButtonLogOn").isChecked());
  for (const char* box : {"chkDateTime", "chkBrowser", "chkIPAdress", "chkURL"}) {
    EXPECT_FALSE(Control<QCheckBox>(box).isChecked()) << box;
  }
  EXPECT_EQ(Text("EditPlandateiGUID"), kNullGuid);
  EXPECT_EQ(Text("EditPlandateiName"), "");
  // PollTime 0 is handed to the field, which holds 1 to 60.
  EXPECT_EQ(Control<QSpinBox>("PollingSpinEdit").value(), 1);
  EXPECT_EQ(Control<QComboBox>("LanguageComboBox").currentData().toString(), kTestProductLanguage);

  Click("OkButton");

  EXPECT_TRUE(FDialogs.Messages.empty());
  EXPECT_TRUE(WindowEnded());
  EXPECT_EQ(FWindow->result(), QDialog::Accepted);
  // Permissions 0600 leave the file, which also stores the password, readable and writable by its
  // owner only.
  EXPECT_EQ(FileMode(FFolders.ConfigurationFile()), 0600);
  const TFRLInfoServerOptions saved(true);
  EXPECT_EQ(saved.ServerPort(), 8100u);
  // The field's 1 minute is saved as 60000 milliseconds.
  EXPECT_EQ(saved.PollTime(), 60000u);
  EXPECT_EQ(saved.SitesPath(), DefaultSitesPath());
  EXPECT_EQ(saved.ServerAddress(), "");
  EXPECT_EQ(saved.FileID().ToString(), kNullGuid);
  EXPECT_FALSE(saved.LogOptions().IsActive());
  EXPECT_EQ(saved.LogOptions().LogFields(), TFRLInfoServerLogFields{});
  EXPECT_EQ(saved.Language(), kTestProductLanguage);
}

TEST_F(MainFormTest, EveryControlShowsItsSettingAndOkWritesWhatTheControlsHold) {
  // SaveConfiguration writes the file before the window opens, so the window shows these values as
  // loaded.
  SaveConfiguration([](TFRLInfoServerOptions& options) {
    options.SetServerAddress("plan.schule.example");
    options.SetServerPort(8200);
    options.SetUsername("info");
    options.SetPassword("geheim");
    options.SetSitesPath("/srv/ferulan/sites");
    options.LogOptions().SetIsActive(true);
    options.LogOptions().SetFilePath("/var/log/ferulan/requests.log");
    options.LogOptions().SetLogFields({lfIPAddress, lfURL});
    options.SetFileID(*TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    options.SetPlanDatei("Stundenplan 2025");
    options.SetPollTime(300000);
    options.SetLanguage("IT");
  });
  OpenWindow();
  EXPECT_EQ(Text("EditServerIPAdress"), "plan.schule.example");
  EXPECT_EQ(Control<QSpinBox>("EditServerPort").text(), "8200");
  EXPECT_EQ(Text("EditUsername"), "info");
  EXPECT_EQ(Text("EditPassword"), "geheim");
  EXPECT_EQ(Text("EditSitesPath"), "/srv/ferulan/sites");
  EXPECT_TRUE(Control<QRadioButton>("RadioButtonLogOn").isChecked());
  EXPECT_EQ(Text("EditLogFile"), "/var/log/ferulan/requests.log");
  EXPECT_TRUE(Control<QCheckBox>("chkIPAdress").isChecked());
  EXPECT_TRUE(Control<QCheckBox>("chkURL").isChecked());
  EXPECT_FALSE(Control<QCheckBox>("chkDateTime").isChecked());
  EXPECT_FALSE(Control<QCheckBox>("chkBrowser").isChecked());
  EXPECT_EQ(Text("EditPlandateiGUID"), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  EXPECT_EQ(Text("EditPlandateiName"), "Stundenplan 2025");
  // 300000 milliseconds are shown as 5 minutes.
  EXPECT_EQ(Control<QSpinBox>("PollingSpinEdit").value(), 5);
  EXPECT_EQ(Control<QComboBox>("LanguageComboBox").currentText(), "Italienisch");

  SetText("EditServerIPAdress", "10.0.0.5");
  Control<QSpinBox>("EditServerPort").setValue(9100);
  SetText("EditUsername", "web");
  SetText("EditPassword", "neu");
  SetText("EditSitesPath", "/srv/other");
  Control<QRadioButton>("RadioButtonLogOff").setChecked(true);
  SetText("EditLogFile", "/tmp/server.log");
  Control<QCheckBox>("chkIPAdress").setChecked(false);
  Control<QCheckBox>("chkDateTime").setChecked(true);
  Control<QCheckBox>("chkBrowser").setChecked(true);
  SetText("EditPlandateiGUID", "{ffeeddcc-bbaa-9988-7766-554433221100}");
  SetText("EditPlandateiName", "Vertretungen");
  Control<QSpinBox>("PollingSpinEdit").setValue(60);
  // Entry 0 is Deutsch and is saved as "DE". The case table further down uses entries 1 and 2 for
  // "EN" and "IT".
  Control<QComboBox>("LanguageComboBox").setCurrentIndex(0);
  Click("OkButton");

  ASSERT_TRUE(FDialogs.Messages.empty());
  const TFRLInfoServerOptions saved(true);
  EXPECT_EQ(saved.ServerAddress(), "10.0.0.5");
  EXPECT_EQ(saved.ServerPort(), 9100u);
  EXPECT_EQ(saved.Username(), "web");
  EXPECT_EQ(saved.Password(), "neu");
  EXPECT_EQ(saved.SitesPath(), "/srv/other");
  EXPECT_FALSE(saved.LogOptions().IsActive());
  EXPECT_EQ(saved.LogOptions().FilePath(), "/tmp/server.log");
  // lfURL stays set because its box was left checked; only chkIPAdress was cleared, while date and
  // browser were added.
  EXPECT_EQ(saved.LogOptions().LogFields(), (TFRLInfoServerLogFields{lfDate, lfBrowser, lfURL}));
  // The GUID typed in lower case is saved in upper case.
  EXPECT_EQ(saved.FileID().ToString(), "{FFEEDDCC-BBAA-9988-7766-554433221100}");
  EXPECT_EQ(saved.PlanDatei(), "Vertretungen");
  // 60 minutes are saved as 3600000 milliseconds.
  EXPECT_EQ(saved.PollTime(), 3600000u);
  EXPECT_EQ(saved.Language(), "DE");
}

TEST_F(MainFormTest, PortZeroShowsAndSaves8100) {
  // A stored port of 0 shows as 8100, and OK writes 8100 back.
  SaveConfiguration([](TFRLInfoServerOptions& options) { options.SetServerPort(0); });
  OpenWindow();
  EXPECT_EQ(Control<QSpinBox>("EditServerPort").text(), "8100");
  Click("OkButton");
  EXPECT_EQ(TFRLInfoServerOptions(true).ServerPort(), 8100u);
}

TEST_F(MainFormTest, ThePollingFieldShowsWholeMinutesAndSavesMilliseconds) {
  struct TCase {
    uint32_t PollTime;
    std::optional<std::string> FieldText;  // typed over the shown value
    int ShownMinutes;
    uint32_t Saved;
  };
  // 150000 milliseconds are 2.5 minutes: the field shows whole minutes, 2, and OK saves 120000.
  // Text that is not a number, or empty text, saves 60000 and raises no message, unlike a bad
  // port.
  const TCase cases[] = {
      {150000, std::nullopt, 2, 120000},
      {60000, std::nullopt, 1, 60000},
      {3600000, std::nullopt, 60, 3600000},
      {300000, "keine Zahl", 5, 60000},
      {300000, "", 5, 60000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.PollTime);
    SaveConfiguration([&](TFRLInfoServerOptions& options) { options.SetPollTime(c.PollTime); });
    OpenWindow();
    EXPECT_EQ(Control<QSpinBox>("PollingSpinEdit").value(), c.ShownMinutes);
    // The text replaces the shown value only when a row gives one.
    if (c.FieldText) SetSpinText("PollingSpinEdit", *c.FieldText);
    Click("OkButton");
    EXPECT_TRUE(FDialogs.Messages.empty());
    EXPECT_EQ(TFRLInfoServerOptions(true).PollTime(), c.Saved);
  }
}

TEST_F(MainFormTest, ClearedLogBoxesSaveNoLogFields) {
  SaveConfiguration([](TFRLInfoServerOptions& options) {
    options.LogOptions().SetLogFields({lfIPAddress, lfDate, lfBrowser, lfURL});
  });
  OpenWindow();
  for (const char* box : {"chkDateTime", "chkBrowser", "chkIPAdress", "chkURL"}) {
    EXPECT_TRUE(Control<QCheckBox>(box).isChecked()) << box;
    Control<QCheckBox>(box).setChecked(false);
  }
  Click("OkButton");
  EXPECT_EQ(TFRLInfoServerOptions(true).LogOptions().LogFields(), TFRLInfoServerLogFields{});
}

// Settings without a control stay in the loaded options, and OK writes them back with the rest.
TEST_F(MainFormTest, SettingsTheWindowDoesNotShowAreWrittenBackAsRead) {
  SaveConfiguration([](TFRLInfoServerOptions& options) {
    options.SetCompressionEnabled(true);
    options.SetMinFileSizeForComp(4096);
  });
  OpenWindow();
  Click("OkButton");
  const TFRLInfoServerOptions saved(true);
  EXPECT_TRUE(saved.CompressionEnabled());
  EXPECT_EQ(saved.MinFileSizeForComp(), 4096);
}

TEST_F(MainFormTest, TheLanguageListShowsTheStoredValueAndKeepsOneItCannotChoose) {
  struct TCase {
    std::string Stored;
    std::string Shown;  // the list's text
    int Choose;         // the entry chosen before "OK"; -1: none
    std::string Saved;
  };
  // Stored values match the list ignoring case ("de" shows Deutsch) but are saved as stored when
  // left alone. "FR" matches no entry, so the list shows no text and "FR" is kept unless an entry
  // is chosen.
  const TCase cases[] = {
      {"DE", "Deutsch", -1, "DE"}, {"EN", "Englisch", -1, "EN"}, {"IT", "Italienisch", -1, "IT"},
      {"de", "Deutsch", -1, "de"}, {"FR", "", -1, "FR"},         {"FR", "", 1, "EN"},
      {"en", "Englisch", 2, "IT"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored);
    SaveConfiguration([&](TFRLInfoServerOptions& options) { options.SetLanguage(c.Stored); });
    OpenWindow();
    QComboBox& list = Control<QComboBox>("LanguageComboBox");
    EXPECT_EQ(list.currentText().toStdString(), c.Shown);
    if (c.Choose >= 0) list.setCurrentIndex(c.Choose);
    Click("OkButton");
    EXPECT_EQ(TFRLInfoServerOptions(true).Language(), c.Saved);
  }
}

// --- conversion and save errors ---------------------------------------------------

TEST_F(MainFormTest, APortOrGuidThatDoesNotConvertIsReportedAndNothingIsWritten) {
  struct TCase {
    const char* Field;
    std::string Text;
    std::string Message;
  };
  const TCase cases[] = {
      {"EditPlandateiGUID", "", "'' is not a valid GUID value."},
      {"EditPlandateiGUID", "{1234}", "'{1234}' is not a valid GUID value."},
      {"EditPlandateiGUID", "00112233-4455-6677-8899-AABBCCDDEEFF",
       "'00112233-4455-6677-8899-AABBCCDDEEFF' is not a valid GUID value."},
      {"EditServerPort", "", "'' is not a valid integer value."},
      {"EditServerPort", "abc", "'abc' is not a valid integer value."},
  };
  // Every case opens a new window on the same file; the snapshot proves that no case writes.
  SaveConfiguration([](TFRLInfoServerOptions& options) { options.SetServerAddress("alt"); });
  const std::string before = FileText();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Messages are cleared so that each case counts only its own dialog.
    FDialogs.Messages.clear();
    OpenWindow();
    // A valid edit in another field must not be saved either when one field fails.
    SetText("EditServerIPAdress", "neu");
    // The port is a spin field, so its text goes into the field's inner edit.
    if (std::string(c.Field) == "EditServerPort") {
      SetSpinText(c.Field, c.Text);
    } else {
      SetText(c.Field, c.Text);
    }
    Click("OkButton");
    ASSERT_EQ(FDialogs.Messages.size(), 1u);
    // The message quotes the field text as typed, even when it is empty. A GUID without braces is
    // refused.
    EXPECT_EQ(FDialogs.Messages[0].Text, c.Message);
    EXPECT_EQ(FDialogs.Messages[0].Caption, kApplicationTitle);
    EXPECT_EQ(FDialogs.Messages[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(FileText(), before);
    EXPECT_TRUE(FWindow->isVisible());
    EXPECT_NE(FWindow->Options(), nullptr);
    // No override cursor is left, so the error path does not leave a wait cursor behind.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

// After a failed OK, the second OK reads every control again: the user name edited after the error
// is saved, and no further message appears.
TEST_F(MainFormTest, OkAfterACorrectedFieldCopiesEveryControlAnew) {
  OpenWindow();
  SetText("EditPlandateiGUID", "kaputt");
  Click("OkButton");
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  SetText("EditPlandateiGUID", kNullGuid);
  SetText("EditUsername", "danach");
  Click("OkButton");
  EXPECT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_TRUE(WindowEnded());
  EXPECT_EQ(TFRLInfoServerOptions(true).Username(), "danach");
}

TEST_F(MainFormTest, ASaveThatFailsIsReportedAndTheWindowStaysOpen) {
  OpenWindow();
  // A file where the configuration folder belongs: no folder can be made there.
  fs::remove_all(FFolders.ConfigurationFolder());
  // An empty regular file takes the folder's place, so the folder cannot be created and the save
  // fails.
  WriteFileText(FFolders.ConfigurationFolder().string(), "");
  Click("OkButton");
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  // Only the fixed part of the save error text is matched, because the code and the system text
  // around it vary.
  EXPECT_NE(FDialogs.Messages[0].Text.find("kann nicht gespeichert werden"), std::string::npos)
      << FDialogs.Messages[0].Text;
  EXPECT_TRUE(FWindow->isVisible());
  EXPECT_NE(FWindow->Options(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// --- ending without saving --------------------------------------------------------

TEST_F(MainFormTest, CancelEscAndTheCloseButtonEndTheWindowWithoutWriting) {
  // Each way of ending gets a fresh window with the same unsaved edit.
  const std::function<void(MainFormTest&)> ways[] = {
      [](MainFormTest& test) { test.Click("CancelButton"); },
      [](MainFormTest& test) { QTest::keyClick(test.FWindow.get(), Qt::Key_Escape); },
      [](MainFormTest& test) { test.FWindow->close(); },
  };
  SaveConfiguration([](TFRLInfoServerOptions& options) { options.SetServerAddress("alt"); });
  const std::string before = FileText();
  for (const auto& end_window : ways) {
    OpenWindow();
    SetText("EditServerIPAdress", "neu");
    end_window(*this);
    EXPECT_TRUE(WindowEnded());
    // All three ways end the dialog with Rejected and leave the file as it was.
    EXPECT_EQ(FWindow->result(), QDialog::Rejected);
    EXPECT_EQ(FileText(), before);
  }
  EXPECT_TRUE(FDialogs.Messages.empty());
}

TEST_F(MainFormTest, EnterPressesOk) {
  OpenWindow();
  // OK is the default button, so Return in the window presses it, and the file gets written.
  EXPECT_TRUE(Control<QPushButton>("OkButton").isDefault());
  QTest::keyClick(FWindow.get(), Qt::Key_Return);
  EXPECT_TRUE(WindowEnded());
  EXPECT_TRUE(fs::exists(FFolders.ConfigurationFile()));
}

// --- the Info tab -------------------------------------------------------------------

TEST_F(MainFormTest, TheInfoTabShowsTheVersionAndTheProgramsLegalNotice) {
  OpenWindow();
  EXPECT_EQ(Control<QLabel>("VersionLabel").text(), "Version 6.0.173");
  // The notice comes from the version texts of the program file passed as ProgramFile.
  EXPECT_EQ(Control<QLabel>("LegalCopyrightLabel").text(),
            "Copyright © Quelmar Systems. Alle Rechte vorbehalten.");
}

// --- the choosers ------------------------------------------------------------------

TEST_F(MainFormTest, TheSitesFolderChooserStartsAtTheFieldsFolderAndTakesTheChosenOne) {
  const fs::path sites = FFolders.Path() / "sites";
  const fs::path chosen = FFolders.Path() / "chosen";
  fs::create_directories(sites);
  fs::create_directories(chosen);
  OpenWindow();
  // The trailing slash is dropped from the start folder the dialog reports.
  SetText("EditSitesPath", sites.string() + "/");
  std::string start_folder;
  // The recorder runs this answer in place of the dialog's own event loop, and the returned value
  // becomes the dialog's result.
  FDialogs.FileDialogAnswer = [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    start_folder = dialog.directory().absolutePath().toStdString();
    dialog.selectFile(QString::fromStdString(chosen.string()));
    return static_cast<int>(QDialog::Accepted);
  };
  Click("bntChooseSitesPathFolder");
  EXPECT_EQ(start_folder, sites.string());
  EXPECT_EQ(Text("EditSitesPath"), chosen.string());

  // Cancelled: the field keeps its text; an empty field starts at the root.
  SetText("EditSitesPath", "");
  FDialogs.FileDialogAnswer = [&](QFileDialog& dialog) {
    start_folder = dialog.directory().absolutePath().toStdString();
    return static_cast<int>(QDialog::Rejected);
  };
  Click("bntChooseSitesPathFolder");
  // An empty field starts the chooser at the file system root.
  EXPECT_EQ(start_folder, "/");
  EXPECT_EQ(Text("EditSitesPath"), "");
  EXPECT_EQ(FDialogs.FileDialogs, 2);
}

TEST_F(MainFormTest, TheLogFileChooserOffersLogFilesNamedServerLogInTheFieldsFolder) {
  const fs::path logs = FFolders.Path() / "logs";
  fs::create_directories(logs);
  const std::string chosen = (logs / "neu.log").string();
  OpenWindow();
  SetText("EditLogFile", (logs / "alt.log").string());
  FDialogs.FileDialogAnswer = [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Wählen Sie eine Log-Datei aus");
    EXPECT_EQ(dialog.nameFilters(), QStringList{"Log-Dateien (*.log)"});
    EXPECT_EQ(dialog.defaultSuffix(), "log");
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), logs.string());
    const QStringList proposed = dialog.selectedFiles();
    // The proposed name is ServerLog.log even though the field held alt.log: only the field's
    // folder is taken over.
    EXPECT_EQ(proposed.value(0).section('/', -1), "ServerLog.log");
    dialog.selectFile(QString::fromStdString(chosen));
    return static_cast<int>(QDialog::Accepted);
  };
  Click("SelectDataFolderButton");
  EXPECT_EQ(FDialogs.FileDialogs, 1);
  EXPECT_EQ(Text("EditLogFile"), chosen);
}

// --- the Hilfe tab -------------------------------------------------------------------

TEST_F(MainFormTest, TheDocumentationButtonHandsTheAddressToTheLauncherAsOneArgument) {
  // With nullopt, the expected argument is the built-in default address. The other value carries
  // '?', '&' and a space, which must reach the launcher unsplit.
  const std::optional<std::string> settings[] = {std::nullopt,
                                                 "https://docs.example/ferulan?a=1&b=2 x"};
  for (const auto& setting : settings) {
    const TLauncherStub launcher;
    const TEnvironmentVariable address(kOnlineDocumentationVariable, setting);
    OpenWindow();
    Click("OpenManualButton");
    EXPECT_EQ(launcher.Arguments(),
              std::vector<std::string>{setting.value_or(kDefaultOnlineDocumentationAddress)});
  }
  EXPECT_TRUE(std::string(kDefaultOnlineDocumentationAddress).starts_with("https://"));
}

TEST_F(MainFormTest, ADocumentationPageThatCannotBeOpenedIsNotReported) {
  const TLauncherStub launcher;
  // Exit code 3 gives result 31 in the launcher tests, yet the window shows no message and stays
  // open.
  launcher.SetExitCode(3);
  OpenWindow();
  Click("OpenManualButton");
  EXPECT_TRUE(launcher.WasStarted());
  EXPECT_TRUE(FDialogs.Messages.empty());
  EXPECT_TRUE(FWindow->isVisible());
}

TEST_F(MainFormTest, TheUpdateButtonReportsThatNoUpdateInformationIsAvailable) {
  OpenWindow();
  Click("CheckForUpdateButton");
  // The check runs through the event loop, so events are processed until it has ended.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !FWindow->IsCheckingForUpdate(); }));
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Text, "Es stehen keine Update-Informationen zur Verfügung!");
  EXPECT_EQ(FDialogs.Messages[0].Caption, kApplicationTitle);
  EXPECT_TRUE(FWindow->isVisible());
}

TEST_F(MainFormTest, AStartedUpdateEndsTheWindowAndDropsUnsavedEdits) {
  SaveConfiguration([](TFRLInfoServerOptions& options) { options.SetLanguage("EN"); });
  const std::string before = FileText();
  TUpdateServerFixture updates;
  // 6.1 is newer than kProductVersion, so the check offers an update. The second argument chooses
  // the English information file.
  updates.ServeInfo({updates.Offer("6.1", SetupBytes(10))}, true);
  OpenWindow();
  std::string update_url;
  std::string version;
  // The assistant ends as it does after "Starten".
  FDialogs.OtherDialogAnswer = [&](QDialog& dialog) {
    // The recorder answers the update assistant in place of the user; this handler reads what the
    // window passed to it before accepting.
    auto& form = dynamic_cast<TUpdateAssistForm&>(dialog);
    update_url = form.Manager().UpdateURL;
    version = form.Manager().ProductVersion;
    return static_cast<int>(QDialog::Accepted);
  };
  SetText("EditServerIPAdress", "neu");
  // Entry 2, Italienisch, is chosen but never saved.
  Control<QComboBox>("LanguageComboBox").setCurrentIndex(2);
  Click("CheckForUpdateButton");
  EXPECT_TRUE(ProcessEventsUntil([&] { return WindowEnded(); }));
  // The language as loaded, not as chosen on the unsaved tab.
  EXPECT_EQ(update_url, updates.Server.Address() + kEnglishInfoPath);
  EXPECT_EQ(version, kProductVersion);
  // Starting the update ends the window without writing the edits made on its tabs.
  EXPECT_EQ(FileText(), before);
  EXPECT_TRUE(FDialogs.Messages.empty());
}

TEST_F(MainFormTest, AnUpdateCheckWithoutAnUpdateLeavesTheWindowOpen) {
  TUpdateServerFixture updates;
  for (const bool english : {false, true}) {
    // The same version is served in both languages, so the check finds nothing newer whichever
    // language it asks for.
    updates.ServeInfo({updates.Offer(kProductVersion, SetupBytes(10))}, english);
  }
  OpenWindow();
  Click("CheckForUpdateButton");
  EXPECT_TRUE(ProcessEventsUntil([&] { return !FWindow->IsCheckingForUpdate(); }));
  EXPECT_TRUE(FWindow->isVisible());
  EXPECT_NE(FWindow->Options(), nullptr);
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Text,
            "Es ist keine aktualisierte Version des Ferulan InfoServers verfügbar.");
  // The message belongs to the settings window, not to a separate top-level window.
  EXPECT_EQ(FDialogs.Messages[0].Parent, FWindow.get());
}

// --- the update check against a server that never answers ------------------------

class MainFormSilentUpdateServerTest : public MainFormTest {
 protected:
  // Accepts connections and reads what comes, but never answers.
  TLoopbackServer FSilentServer;
  // Members are built in declaration order, so the server already has its port when the URL is
  // made from it.
  const TEnvironmentVariable FUpdateURL{kUpdateURLVariable,
                                        "http://127.0.0.1:" + std::to_string(FSilentServer.Port())};
};

TEST_F(MainFormSilentUpdateServerTest, TheWindowAnswersWhileTheCheckWaitsAndASecondClickAddsNone) {
  OpenWindow();
  // Page 6 is selected before the check, so the saved picture shows that page.
  FWindow->PageControl()->setCurrentIndex(6);
  // A timer of the window's thread counts how often it fired while the
  // check was waiting for the server.
  int ticks_while_waiting = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // Ticks count only while the check is running and the server holds its single connection, so
    // five of them prove the window keeps processing events during the network wait.
    if (FWindow->IsCheckingForUpdate() && FSilentServer.ConnectionCount() == 1) {
      ++ticks_while_waiting;
    }
  });
  timer.start(5);
  Click("CheckForUpdateButton");
  EXPECT_TRUE(FWindow->IsCheckingForUpdate());
  // One wait cursor is active while the check runs.
  EXPECT_EQ(THalvernWaitCursor::Instance().WaitCount(), 1);
  EXPECT_TRUE(ProcessEventsUntil([&] { return ticks_while_waiting >= 5; }));
  SaveWindowPicture(*FWindow, "checking");

  // The second click comes while the first check is still waiting.
  Click("CheckForUpdateButton");
  // A second check would connect at once, and replacing the first would
  // end its connection.
  EXPECT_FALSE(ProcessEventsUntil(
      [&] { return FSilentServer.ConnectionCount() > 1 || FSilentServer.EndedCount() > 0; },
      std::chrono::seconds(1)));
  EXPECT_TRUE(FWindow->IsCheckingForUpdate());
  EXPECT_TRUE(FDialogs.Messages.empty());
  EXPECT_TRUE(FWindow->isVisible());
}

TEST_F(MainFormSilentUpdateServerTest, EveryEndOfTheWindowStopsTheCheckAtOnceAndShowsNothing) {
  const std::pair<const char*, std::function<void(MainFormTest&)>> ends[] = {
      {"Abbrechen", [](MainFormTest& test) { test.Click("CancelButton"); }},
      {"OK", [](MainFormTest& test) { test.Click("OkButton"); }},
      {"title bar", [](MainFormTest& test) { test.FWindow->close(); }},
      {"window freed", [](MainFormTest& test) { test.FWindow.reset(); }},
  };
  // The count runs across all rounds, since the same silent server serves each new window.
  int connections = 0;
  for (const auto& [what, end] : ends) {
    SCOPED_TRACE(what);
    OpenWindow();
    Click("CheckForUpdateButton");
    ++connections;
    // The way of ending is used only once this round's connection has reached the server.
    ASSERT_TRUE(ProcessEventsUntil([&] { return FSilentServer.ConnectionCount() == connections; }));
    const auto before = std::chrono::steady_clock::now();
    end(*this);
    // Stopped, not waited out: the fetch would wait far longer for the
    // silent server.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(15));
    // Freeing the window leaves FWindow null, so both checks accept that case.
    EXPECT_TRUE(FWindow == nullptr || WindowEnded());
    EXPECT_TRUE(FWindow == nullptr || !FWindow->IsCheckingForUpdate());
    // Every way of ending releases the wait cursor the check had set.
    EXPECT_EQ(THalvernWaitCursor::Instance().WaitCount(), 0);
    // connections - 1 is the zero-based index of this round's connection, which must have been
    // closed.
    EXPECT_TRUE(FSilentServer.WaitForConnectionEnded(connections - 1));
    // What the stopped check would have reported never shows.
    for (int round = 0; round < 10; ++round) QApplication::processEvents();
    EXPECT_TRUE(FDialogs.Messages.empty());
  }
}

}  // namespace
