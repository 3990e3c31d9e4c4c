// The update assistant driven offscreen against a local update server: the
// check's outcomes (no update box, wizard, no update information), the
// wizard's pages and buttons through a download, stopped downloads, failed
// and refused downloads, the start of the setup through the desktop, and the
// settings window that ends after it, or stays when the setup does not
// start. Pictures of the pages, and of the error box of a setup that does
// not start, are written to $FERULAN_UPDATE_SCREENSHOTS when it names a
// folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "ProcessEventsUntil.h"
#include "WindowTestSupport.h"
#include "control/ControlProgram.h"
#include "control/UpdateCheck.h"
#include "control/fUpdateAssist.h"
#include "i18n/HalvernI18n.h"
#include "update/UpdateTestSupport.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Finds a child by object name and throws when it is missing, so a renamed control fails with its
// name instead of a null dereference.
template <class TControl>
TControl& Control(QWidget& window, const char* name) {
  auto* control = window.findChild<TControl*>(name);
  if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
  return *control;
}

// Which of "< &Zurück", "&Weiter >", "&Starten", "Abbrechen" are enabled.
std::vector<bool> EnabledButtons(QWidget& form) {
  // Always four values, in the order Back, Forward, Start, Cancel.
  std::vector<bool> enabled;
  for (const char* name : {"BackButton", "ForewardButton", "StartButton", "CancelButton"}) {
    enabled.push_back(Control<QPushButton>(form, name).isEnabled());
  }
  return enabled;
}

// Needs both: no download running and the wizard off the download page, so a moment between the
// two changes is not taken as the end.
bool DownloadEnded(const TUpdateAssistForm& form) {
  return !form.IsDownloading() && form.ActivePage() != uapDownload;
}

// The size is checked on every call; the picture is written only when FERULAN_UPDATE_SCREENSHOTS
// is set, as update-<name>.png in that folder.
void SavePicture(QWidget& form, const std::string& name) {
  const QImage picture = form.grab().toImage();
  EXPECT_EQ(picture.size(), QSize(493, 363));
  if (const char* folder = std::getenv("FERULAN_UPDATE_SCREENSHOTS")) {
    picture.save(QString::fromStdString(std::string(folder) + "/update-" + name + ".png"), "PNG");
  }
}

// Shows and draws a message box, records it in `dialogs` and answers OK.
int DrawMessageBox(QDialog& dialog, TDialogRecorder& dialogs, const std::string& name) {
  // The reference cast throws std::bad_cast when the dialog is not a message box.
  auto& box = dynamic_cast<QMessageBox&>(dialog);
  dialogs.Messages.push_back(
      {box.windowTitle().toStdString(), box.text().toStdString(), box.icon(), box.parentWidget()});
  // The box is shown only for grab() and hidden again; no event loop runs for it.
  box.show();
  const QImage picture = box.grab().toImage();
  box.hide();
  EXPECT_FALSE(picture.isNull());
  if (const char* folder = std::getenv("FERULAN_UPDATE_SCREENSHOTS")) {
    picture.save(QString::fromStdString(std::string(folder) + "/update-" + name + ".png"), "PNG");
  }
  // Always answers OK, whatever FDialogs.MessageAnswer holds.
  return QMessageBox::Ok;
}

// Each test gets its own folders, local update server, dialog recorder, launcher stub and i18n
// manager; FWizards counts the wizards the check opened.
class UpdateAssistTest : public testing::Test {
 protected:
  // Runs the check as the settings window does and waits until it has
  // ended; `drive` plays the user in the wizard when it opens and returns
  // its result. True when the user started the setup.
  bool Check(const std::function<int(TUpdateAssistForm&)>& drive,
             const std::string& language = "DE", const std::string& version = "6.0.173.8") {
    // Every dialog that is not a message box comes here and is taken to be the wizard; `drive` is
    // captured by reference and is only valid while Check runs.
    FDialogs.OtherDialogAnswer = [&](QDialog& dialog) {
      ++FWizards;
      auto& form = dynamic_cast<TUpdateAssistForm&>(dialog);
      form.show();
      return drive(form);
    };
    // No parent window; `language` chooses the update information and `version` is compared with
    // the offered one.
    TUpdateCheck check(nullptr, FI18n, language, version);
    std::optional<bool> started;
    // The callback stores whether the user started the setup; Check waits on it.
    check.Start([&](bool update_started) { started = update_started; });
    // Waits at most 20 s; if the check never reports, the result below falls back to false.
    EXPECT_TRUE(ProcessEventsUntil([&] { return started.has_value(); }));
    EXPECT_FALSE(check.IsRunning());
    return started.value_or(false);
  }

  // "&Weiter >", then waits until the download has ended.
  static void Download(TUpdateAssistForm& form) {
    // "&Weiter >" on the welcome page starts the download.
    Control<QPushButton>(form, "ForewardButton").click();
    EXPECT_TRUE(ProcessEventsUntil([&] { return DownloadEnded(form); }));
  }

  // The error page's text after "&Weiter >"; the wizard is then cancelled.
  std::string DownloadFailure() {
    // The wizard is driven to the error page, its buttons checked, and it is then rejected; the
    // text is read before that.
    std::string message;
    Check([&](TUpdateAssistForm& form) {
      Download(form);
      EXPECT_EQ(form.ActivePage(), uapError);
      // On the error page only Cancel is enabled.
      EXPECT_EQ(EnabledButtons(form), (std::vector<bool>{false, false, false, true}));
      message = form.ErrorMessage().toStdString();
      return static_cast<int>(QDialog::Rejected);
    });
    return message;
  }

  // Changes the server address in the settings window to "geändert"
  // without saving, then checks for updates there; the wizard downloads the
  // setup offered and clicks "&Starten", and `after_start` plays the user on.
  void StartTheUpdateWithAnUnsavedEdit(TMainForm& window,
                                       std::function<void(TUpdateAssistForm&)> after_start) {
    // The edit is made only in the window, not saved to the configuration file.
    Control<QLineEdit>(window, "EditServerIPAdress").setText("geändert");
    // after_start is copied into the answer because FDialogs keeps the answer after this function
    // returns.
    FDialogs.OtherDialogAnswer = [after_start](QDialog& dialog) {
      auto& form = dynamic_cast<TUpdateAssistForm&>(dialog);
      form.show();
      Download(form);
      Control<QPushButton>(form, "StartButton").click();
      after_start(form);
      // The wizard's own result is passed on as the dialog's answer.
      return form.result();
    };
    Control<QPushButton>(window, "CheckForUpdateButton").click();
  }

  TGatewayFolders FFolders;
  TUpdateServerFixture FUpdates;
  TDialogRecorder FDialogs;
  TLauncherStub FLauncher;
  THalvernI18nManager FI18n;
  int FWizards = 0;
};

// The server offers the same version the check reports as installed, so only the information box
// appears and no wizard.
TEST_F(UpdateAssistTest, AnEqualVersionShowsTheNoUpdateBoxNotTheWizard) {
  FUpdates.ServeInfo({FUpdates.Offer("6.0.173.8", SetupBytes(10))});
  // Check returns false: no wizard, so no setup was started.
  EXPECT_FALSE(Check([](TUpdateAssistForm&) { return static_cast<int>(QDialog::Accepted); }));
  EXPECT_EQ(FWizards, 0);
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Caption, "Ferulan Server");
  EXPECT_EQ(FDialogs.Messages[0].Text,
            "Es ist keine aktualisierte Version des Ferulan InfoServers verfügbar.");
  EXPECT_EQ(FDialogs.Messages[0].Icon, QMessageBox::Information);
}

// A newer version opens the wizard; its title, size, page and buttons are checked and it is
// cancelled at once.
TEST_F(UpdateAssistTest, ANewerVersionOpensTheWizardOnItsWelcomePage) {
  FUpdates.ServeInfo({FUpdates.Offer("6.1", SetupBytes(10))});
  EXPECT_FALSE(Check([](TUpdateAssistForm& form) {
    EXPECT_EQ(form.windowTitle(), "Ferulan InfoServer Update-Assistent");
    EXPECT_EQ(form.size(), QSize(493, 363));
    EXPECT_EQ(form.ActivePage(), uapWelcome);
    // On the welcome page only Forward and Cancel are enabled.
    EXPECT_EQ(EnabledButtons(form), (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(form.Manager().SetupProductVersion(), "6.1");
    return static_cast<int>(QDialog::Rejected);
  }));
  EXPECT_EQ(FWizards, 1);
  EXPECT_TRUE(FDialogs.Messages.empty());
}

// Removes the SetupSize attribute from the information: ` SetupSize="10"` is 15 characters long,
// leading space included.
TEST_F(UpdateAssistTest, AFailedCheckShowsNoUpdateInformationInTheErrorBox) {
  THalvernUpdatePackage package = FUpdates.Offer("6.1", SetupBytes(10));
  std::string info = UpdateInfoXml({package});
  info.replace(info.find(" SetupSize=\"10\""), 15, "");
  // The changed information is served directly at the German path, bypassing ServeInfo.
  FUpdates.Server.Serve(kGermanInfoPath, HttpBody(info));
  EXPECT_FALSE(Check([](TUpdateAssistForm&) { return static_cast<int>(QDialog::Accepted); }));
  EXPECT_EQ(FWizards, 0);
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Text, "Es stehen keine Update-Informationen zur Verfügung!");
  EXPECT_EQ(FDialogs.Messages[0].Caption, kApplicationTitle);
  EXPECT_EQ(FDialogs.Messages[0].Icon, QMessageBox::Critical);
}

// The first information is served with `true` and the second with `false`; "EN" and "en" get the
// first, every other language, the empty one included, the second.
TEST_F(UpdateAssistTest, TheConfiguredLanguageChoosesTheUpdateInformation) {
  FUpdates.ServeInfo({FUpdates.Offer("6.1", SetupBytes(10))}, true);
  FUpdates.ServeInfo({FUpdates.Offer("6.2", SetupBytes(10))}, false);
  const std::pair<const char*, const char*> cases[] = {
      {"EN", "6.1"}, {"en", "6.1"}, {"IT", "6.2"}, {"DE", "6.2"}, {"", "6.2"}};
  for (const auto& [language, offered] : cases) {
    std::string seen;
    Check(
        [&](TUpdateAssistForm& form) {
          seen = form.Manager().SetupProductVersion();
          return static_cast<int>(QDialog::Rejected);
        },
        language);
    EXPECT_EQ(seen, offered) << language;
  }
}

// A 400000-byte setup is downloaded and started with "&Starten".
TEST_F(UpdateAssistTest, ADownloadLeadsToTheReadyPageAndStartRunsTheSetup) {
  const std::string setup = SetupBytes(400000);
  FUpdates.ServeInfo({FUpdates.Offer("6.1", setup)});
  std::string setup_file;
  EXPECT_TRUE(Check([&](TUpdateAssistForm& form) {
    Download(form);
    EXPECT_EQ(form.ActivePage(), uapReady);
    // On the ready page only Start and Cancel are enabled.
    EXPECT_EQ(EnabledButtons(form), (std::vector<bool>{false, false, true, true}));
    const QProgressBar& bar = Control<QProgressBar>(form, "ProgressBar");
    // A full bar shows that the whole file arrived.
    EXPECT_EQ(bar.value(), bar.maximum());
    EXPECT_EQ(Control<QLabel>(form, "ProgressLabel").text(), "Download");
    setup_file = form.Manager().SetupFileName();
    EXPECT_FALSE(FLauncher.WasStarted());
    Control<QPushButton>(form, "StartButton").click();
    // Once the launcher succeeds, "&Starten" closes the wizard.
    EXPECT_FALSE(form.isVisible());
    return form.result();
  }));
  // The launcher gets the downloaded file's path as its only argument.
  EXPECT_EQ(FLauncher.Arguments(), std::vector<std::string>{setup_file});
  // The setup stays for the program that was started.
  EXPECT_EQ(ReadFileText(setup_file), setup);
}

// For each failing launcher exit code, the error box text and the wizard staying on the ready page
// are checked.
TEST_F(UpdateAssistTest, ASetupThatDoesNotStartIsReportedAndTheWizardStaysOnReady) {
  // How the launcher ended, and what the error box then says.
  struct TCase {
    int LauncherExit;
    const char* Message;
  };
  // Launcher exits 3, 4 and 5 give error codes 31, 27 and 5 in the box.
  const TCase cases[] = {
      {3,
       "Systemfehler (Fehlercode: 31).\nThere is no application associated with the given "
       "file name extension."},
      {4, "Systemfehler (Fehlercode: 27).\nThe file name association is incomplete or invalid."},
      {5,
       "Systemfehler (Fehlercode: 5).\nThe operating system denied access to the specified "
       "file."},
  };
  FUpdates.ServeInfo({FUpdates.Offer("6.1", SetupBytes(1000))});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.LauncherExit);
    FLauncher.SetExitCode(c.LauncherExit);
    FDialogs.Messages.clear();
    // The recorder answers OK; the error box itself goes through DrawMessageBox below.
    FDialogs.MessageAnswer = QMessageBox::Ok;
    std::string setup_file;
    EXPECT_FALSE(Check([&](TUpdateAssistForm& form) {
      Download(form);
      setup_file = form.Manager().SetupFileName();
      {
        const std::string name = "not-started-" + std::to_string(c.LauncherExit);
        // While draw_box lives, the error box goes to DrawMessageBox, which records and pictures
        // it; the block ends before reject so that the closing question goes back to the recorder.
        const THalvernDialogRunnerScope draw_box(
            [&](QDialog& box) { return DrawMessageBox(box, FDialogs, name + "-box"); });
        Control<QPushButton>(form, "StartButton").click();
        SavePicture(form, name);
      }
      EXPECT_TRUE(form.isVisible());
      EXPECT_EQ(form.ActivePage(), uapReady);
      EXPECT_EQ(EnabledButtons(form), (std::vector<bool>{false, false, true, true}));
      EXPECT_TRUE(fs::exists(setup_file));
      // Yes to the question that confirms closing the wizard.
      FDialogs.MessageAnswer = QMessageBox::Yes;
      form.reject();
      return form.result();
    }));
    EXPECT_EQ(FLauncher.Arguments(), std::vector<std::string>{setup_file});
    // The error box, then the question before the wizard closes.
    ASSERT_EQ(FDialogs.Messages.size(), 2u);
    // The first recorded message is the error box, the second the question before closing.
    EXPECT_EQ(FDialogs.Messages[0].Text, c.Message);
    EXPECT_EQ(FDialogs.Messages[0].Caption, kApplicationTitle);
    EXPECT_EQ(FDialogs.Messages[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(FDialogs.Messages[1].Caption, "Bestätigen");
    // A setup that never started goes with the wizard.
    EXPECT_FALSE(fs::exists(setup_file));
  }
}

// A first start fails with launcher exit 3; a second click after setting exit 0 starts the setup
// and closes the wizard.
TEST_F(UpdateAssistTest, AfterASetupThatDidNotStartStartingAgainCanSucceed) {
  FUpdates.ServeInfo({FUpdates.Offer("6.1", SetupBytes(1000))});
  FLauncher.SetExitCode(3);
  std::string setup_file;
  EXPECT_TRUE(Check([&](TUpdateAssistForm& form) {
    Download(form);
    setup_file = form.Manager().SetupFileName();
    Control<QPushButton>(form, "StartButton").click();
    EXPECT_TRUE(form.isVisible());
    FLauncher.SetExitCode(0);
    Control<QPushButton>(form, "StartButton").click();
    EXPECT_FALSE(form.isVisible());
    return form.result();
  }));
  // Only the first start's error box; closing through a successful start asks nothing.
  EXPECT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FLauncher.Arguments(), std::vector<std::string>{setup_file});
  // The setup stays for the program that was started.
  EXPECT_TRUE(fs::exists(setup_file));
}

// The setup is served with a delay, so Cancel comes while the download still runs.
TEST_F(UpdateAssistTest, CancelStopsTheDownloadAndTheWindowClosesWhenItHasStopped) {
  const std::string setup = SetupBytes(400000);
  FUpdates.ServeInfo({FUpdates.Offer("6.1", setup)});
  FUpdates.Server.Serve("/setup/ferulan6-setup.sh", HttpBody(setup, milliseconds(20)));
  // Yes confirms closing the wizard.
  FDialogs.MessageAnswer = QMessageBox::Yes;
  std::string message;
  EXPECT_FALSE(Check([&](TUpdateAssistForm& form) {
    Control<QPushButton>(form, "ForewardButton").click();
    EXPECT_EQ(EnabledButtons(form), (std::vector<bool>{false, false, false, true}));
    const QProgressBar& bar = Control<QProgressBar>(form, "ProgressBar");
    // Waits until some data has arrived, so the cancel hits a download in progress.
    EXPECT_TRUE(ProcessEventsUntil([&] { return bar.value() > 0; }));
    // The window answers while the download runs.
    Control<QPushButton>(form, "CancelButton").click();
    // The window closes only after the download has stopped, not at the click.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !form.isVisible(); }));
    message = form.ErrorMessage().toStdString();
    EXPECT_EQ(form.ActivePage(), uapError);
    EXPECT_FALSE(form.IsDownloading());
    return form.result();
  }));
  EXPECT_EQ(message, "Der Download wurde vorzeitig abgebrochen!");
  ASSERT_EQ(FDialogs.Messages.size(), 1u);
  EXPECT_EQ(FDialogs.Messages[0].Caption, "Bestätigen");
  EXPECT_EQ(FDialogs.Messages[0].Text, "Möchten Sie den Asisstenten vorzeitig schließen?");
  EXPECT_EQ(FDialogs.Messages[0].Icon, QMessageBox::Question);
  EXPECT_FALSE(FLauncher.WasStarted());
  // A cancelled download leaves no download folder behind.
  EXPECT_TRUE(FUpdates.LeftDownloadFolders().empty());
}

// With No to the question, the wizard stays open and the download runs on to the ready page.
TEST_F(UpdateAssistTest, ClosingTheWindowAndAnsweringNoLetsTheDownloadGoOn) {
  const std::string setup = SetupBytes(100000);
  FUpdates.ServeInfo({FUpdates.Offer("6.1", setup)});
  FUpdates.Server.Serve("/setup/ferulan6-setup.sh", HttpBody(setup, milliseconds(10)));
  FDialogs.MessageAnswer = QMessageBox::No;
  Check([&](TUpdateAssistForm& form) {
    Control<QPushButton>(form, "ForewardButton").click();
    form.reject();  // the title bar's close button, or Esc
    EXPECT_TRUE(form.isVisible());
    // The download was not stopped by the refused close.
    EXPECT_TRUE(ProcessEventsUntil([&] { return DownloadEnded(form); }));
    EXPECT_EQ(form.ActivePage(), uapReady);
    // Closing the ready window does not start the setup.
    FDialogs.MessageAnswer = QMessageBox::Yes;
    // Now Yes: the ready wizard closes and the launcher is never called.
    form.reject();
    EXPECT_FALSE(form.isVisible());
    return form.result();
  });
  // One question for each of the two closes.
  EXPECT_EQ(FDialogs.Messages.size(), 2u);
  EXPECT_FALSE(FLauncher.WasStarted());
}

// Each case changes one detail of an offered 5000-byte setup and checks the error page's text.
TEST_F(UpdateAssistTest, AFailedOrRefusedDownloadShowsWhyOnTheErrorPage) {
  const std::string setup = SetupBytes(5000);
  struct TCase {
    const char* What;
    std::function<void(THalvernUpdatePackage&)> Change;
    const char* Message;
  };
  const TCase cases[] = {
      {"404",
       [&](THalvernUpdatePackage& p) { p.SetupURL = FUpdates.Server.Address() + "/nothing"; },
       "Download-Fehler: Datei wurde nicht gefunden."},
      {"unknown host", [](THalvernUpdatePackage& p) { p.SetupURL = "https://nohost.invalid/s"; },
       "Download-Fehler: Domäne wurde nicht gefunden."},
      {"wrong size", [](THalvernUpdatePackage& p) { p.SetupSize = 4000; },
       "Die heruntergeladene Datei ist beschädigt oder unvollständig."},
      {"wrong digest", [](THalvernUpdatePackage& p) { p.SetupSHA256 = std::string(64, '0'); },
       "Die heruntergeladene Datei ist beschädigt oder unvollständig."},
      {"http without digest", [](THalvernUpdatePackage& p) { p.SetupSHA256 = ""; },
       "Das Update wird nicht geladen: Es kommt nicht über eine sichere Verbindung (https), und "
       "die Update-Informationen nennen keine Prüfsumme dafür."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    THalvernUpdatePackage package = FUpdates.Offer("6.1", setup);
    c.Change(package);
    FUpdates.ServeInfo({package});
    EXPECT_EQ(DownloadFailure(), c.Message);
    // Every failed or refused download removes its download folder.
    EXPECT_TRUE(FUpdates.LeftDownloadFolders().empty());
  }
  EXPECT_FALSE(FLauncher.WasStarted());
}

// The offered file name "../../etc/x" carries parent-folder steps.
TEST_F(UpdateAssistTest, APathInTheSetupsFileNameStaysInsideThePrivateFolder) {
  FUpdates.ServeInfo({FUpdates.Offer("6.1", SetupBytes(100), "../../etc/x")});
  std::string setup_file;
  Check([&](TUpdateAssistForm& form) {
    Download(form);
    setup_file = form.Manager().SetupFileName();
    EXPECT_TRUE(fs::exists(setup_file));
    return static_cast<int>(QDialog::Rejected);
  });
  // Only the last part of the name is kept.
  EXPECT_EQ(fs::path(setup_file).filename(), "x");
  // The file lies in a folder directly below the update temp folder.
  EXPECT_EQ(fs::path(setup_file).parent_path().parent_path(), fs::path(FUpdates.TempFolder()));
  // A wizard closed without starting the setup takes it with it.
  EXPECT_FALSE(fs::exists(setup_file));
}

// Starting the update from the settings window with an unsaved edit closes the window without
// saving the edit.
TEST_F(UpdateAssistTest, AStartedUpdateEndsTheSettingsWindowWithoutSaving) {
  // EN in the configuration makes the check use the information served with `true`.
  SaveConfiguration([](TFRLInfoServerOptions& options) { options.SetLanguage("EN"); });
  const std::string before = ReadFileText(FFolders.ConfigurationFile());
  FUpdates.ServeInfo({FUpdates.Offer("6.1", SetupBytes(1000))}, true);
  TControlProgram program(FFolders.File("ferulanInfoServerControl"));
  TMainForm& window = program.Start();
  StartTheUpdateWithAnUnsavedEdit(window, [](TUpdateAssistForm&) {});
  EXPECT_TRUE(ProcessEventsUntil([&] { return !window.isVisible(); }));
  // Options() is null after the window has ended.
  EXPECT_EQ(window.Options(), nullptr);
  // The configuration file is byte for byte what it was before.
  EXPECT_EQ(ReadFileText(FFolders.ConfigurationFile()), before);
  ASSERT_EQ(FLauncher.Arguments().size(), 1u);
  EXPECT_TRUE(FLauncher.Arguments()[0].ends_with("/ferulan6-setup.sh"));
}

// Launcher exit 3 makes the start fail; the wizard is then closed with Yes, and the settings
// window must keep its edit.
TEST_F(UpdateAssistTest, ASetupThatDoesNotStartLeavesTheSettingsWindowOpenWithItsEdits) {
  SaveConfiguration([](TFRLInfoServerOptions& options) { options.SetLanguage("EN"); });
  const std::string before = ReadFileText(FFolders.ConfigurationFile());
  FUpdates.ServeInfo({FUpdates.Offer("6.1", SetupBytes(1000))}, true);
  FLauncher.SetExitCode(3);
  TControlProgram program(FFolders.File("ferulanInfoServerControl"));
  TMainForm& window = program.Start();
  StartTheUpdateWithAnUnsavedEdit(window, [&](TUpdateAssistForm& form) {
    FDialogs.MessageAnswer = QMessageBox::Yes;
    form.reject();
  });
  // Waits until the check started from the window has ended.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !window.IsCheckingForUpdate(); }));
  EXPECT_TRUE(FLauncher.WasStarted());
  EXPECT_TRUE(window.isVisible());
  ASSERT_NE(window.Options(), nullptr);
  EXPECT_EQ(Control<QLineEdit>(window, "EditServerIPAdress").text(), "geändert");
  EXPECT_EQ(ReadFileText(FFolders.ConfigurationFile()), before);
  ASSERT_EQ(FDialogs.Messages.size(), 2u);
  // Exit 3 gives error code 31, as in the table above.
  EXPECT_TRUE(FDialogs.Messages[0].Text.starts_with("Systemfehler (Fehlercode: 31)."))
      << FDialogs.Messages[0].Text;
}

// Captures the welcome, download, ready and error pages and checks that all four pictures differ.
TEST_F(UpdateAssistTest, TheFourPagesAreDrawn) {
  const std::string setup = SetupBytes(200000);
  FUpdates.ServeInfo({FUpdates.Offer("6.1", setup)});
  FUpdates.Server.Serve("/setup/ferulan6-setup.sh", HttpBody(setup, milliseconds(10)));
  std::vector<QImage> pictures;
  Check([&](TUpdateAssistForm& form) {
    // Lets the wizard paint before its first capture.
    QApplication::processEvents();
    SavePicture(form, "1-welcome");
    pictures.push_back(form.grab().toImage());
    Control<QPushButton>(form, "ForewardButton").click();
    const QProgressBar& bar = Control<QProgressBar>(form, "ProgressBar");
    // Waits for more than a third of the bar, so the download page is captured mid-download.
    EXPECT_TRUE(ProcessEventsUntil([&] { return bar.value() > bar.maximum() / 3; }));
    SavePicture(form, "2-download");
    pictures.push_back(form.grab().toImage());
    EXPECT_TRUE(ProcessEventsUntil([&] { return DownloadEnded(form); }));
    SavePicture(form, "3-ready");
    pictures.push_back(form.grab().toImage());
    return static_cast<int>(QDialog::Rejected);
  });
  // A second check with the setup now answering 404 reaches the error page.
  FUpdates.Server.Serve("/setup/ferulan6-setup.sh", HttpStatus(404));
  Check([&](TUpdateAssistForm& form) {
    Download(form);
    SavePicture(form, "4-error");
    pictures.push_back(form.grab().toImage());
    return static_cast<int>(QDialog::Rejected);
  });
  ASSERT_EQ(pictures.size(), 4u);
  // Compares each pair once: six comparisons for four pictures.
  for (size_t i = 0; i < pictures.size(); ++i) {
    for (size_t j = i + 1; j < pictures.size(); ++j) EXPECT_NE(pictures[i], pictures[j]);
  }
}

}  // namespace
