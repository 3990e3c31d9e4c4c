// The settings window's behaviour: filling the controls from the
// configuration, copying them back, and the handlers of its buttons. Its
// controls are built in fMainPages.cpp.
#include "control/fMain.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "control/HalvernDialogs.h"
#include "control/HalvernFileLauncher.h"
#include "control/HalvernFileVersion.h"
#include "control/HalvernFolderBrowser.h"
#include "control/HalvernMsgBox.h"
#include "control/HalvernTextFormat.h"
#include "control/HalvernWaitCursor.h"
#include "control/SettingControls.h"
#include "control/UpdateCheck.h"
#include "foundation/HalvernBuiltInText.h"

namespace {

std::string TextOf(const QLineEdit* edit) {
  return edit->text().toStdString();
}

void SetText(QLineEdit* edit, const std::string& text) {
  edit->setText(QString::fromStdString(text));
}

// The folder the web-site folder chooser preselects when the field is empty.
constexpr const char* kDefaultBrowseFolder = "/";

// Where the log file chooser opens for the log path field's text: "/" for an
// empty field, else the folder of the named file ("/" for a file directly
// in the root, empty for a bare file name).
std::string LogFileFolder(const std::string& log_file_field) {
  if (log_file_field.empty()) return "/";
  const size_t slash = log_file_field.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : log_file_field.substr(0, slash);
}

}  // namespace

// A non-empty value of the environment variable replaces the built-in address; an unset or empty
// one keeps it.
std::string OnlineDocumentationAddress() {
  const char* address = std::getenv(kOnlineDocumentationVariable);
  return address != nullptr && *address != '\0' ? address : kDefaultOnlineDocumentationAddress;
}

// Runs before translation, so the info tab's formatted texts and the controls' values are already
// in place when the texts are looked up.
void TMainForm::FormCreate() {
  FPageControl->setCurrentIndex(0);
  FillInfoTab();
  FillSettingControls();
}

void TMainForm::FillInfoTab() {
  // The label's built-in text serves as the format: "Version %s" with product version "1.0"
  // becomes "Version 1.0", which then finds no translation.
  FVersionLabel->setText(QString::fromStdString(
      FormatWithTexts(FVersionLabel->text().toStdString(), {FSettings.ProductVersion})));
  const THalvernFileVersion version = FSettings.ProgramFile.empty()
                                          ? THalvernFileVersion()
                                          : THalvernFileVersion(FSettings.ProgramFile);
  FLegalCopyrightLabel->setText(QString::fromStdString(version.LegalCopyright()));
}

QWidget& TMainForm::SettingControl(const TFRLSetting& setting) const {
  // findChild searches all descendants by objectName, so each setting's Widget must name a control
  // in this window; a missing one raises std::logic_error.
  auto* control = findChild<QWidget*>(setting.Widget);
  if (control == nullptr) {
    throw std::logic_error(std::string("the settings window has no control ") + setting.Widget);
  }
  return *control;
}

void TMainForm::FillSettingControls() {
  for (const TFRLSetting& setting : FRLSettings()) {
    if (setting.Widget != nullptr) FillSettingControl(SettingControl(setting), setting, *FOptions);
  }
  // An unset sites path shows the default path instead, which OK then stores.
  if (FOptions->SitesPath().empty()) SetText(FEditSitesPath, FSettings.DefaultSitesPath);
}

void TMainForm::StoreControls() {
  // A text that does not convert raises on its setting; the settings before it are already written
  // into FOptions.
  for (const TFRLSetting& setting : FRLSettings()) {
    if (setting.Widget != nullptr) StoreSettingControl(SettingControl(setting), setting, *FOptions);
  }
}

void TMainForm::OkButtonClick() {
  try {
    // Scoped inside the try, so the wait cursor is gone before an error box appears.
    const THalvernWaitCursorScope wait_cursor;
    StoreControls();
    // The broken file is kept before SavePreferences overwrites it, and only once, because the
    // flag is cleared afterwards.
    if (FSettings.KeepBrokenFile && std::filesystem::exists(FOptions->FilePath())) {
      FRLKeepBrokenConfigurationFile(FOptions->FilePath());
    }
    FSettings.KeepBrokenFile = false;
    FOptions->SavePreferences();
  } catch (const std::exception& error) {
    // On an error the window stays open, so the user can correct the field.
    ShowApplicationError(error.what());
    return;
  }
  FOptions.reset();
  accept();
}

void TMainForm::CancelButtonClick() {
  FOptions.reset();
  QDialog::reject();
}

// Escape and the close button reach reject, so they drop the options just as Cancel does.
void TMainForm::reject() {
  CancelButtonClick();
}

void TMainForm::bntChooseSitesPathFolderClick() {
  THalvernFolderBrowser browser(this);
  browser.Position = bpScreenCenter;
  browser.RootFolder = brDesktop;
  const std::string field = TextOf(FEditSitesPath);
  browser.SetSelectedPath(field.empty() ? kDefaultBrowseFolder : field);
  if (browser.Execute()) SetText(FEditSitesPath, browser.SelectedPath());
}

void TMainForm::SelectDataFolderButtonClick() {
  QFileDialog dialog(this, QString::fromStdString(HalvernBuiltInText(kLogFileDialogTitle)),
                     QString::fromStdString(LogFileFolder(TextOf(FEditLogFile))),
                     QString::fromStdString(HalvernBuiltInText(kLogFileDialogFilter)));
  dialog.setObjectName("LogFileDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The log file need not exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix("log");
  // A suggested name; with the default suffix set, a name typed without an extension gets ".log".
  dialog.selectFile("ServerLog");
  if (RunHalvernDialog(dialog) != QDialog::Accepted) return;
  const QStringList chosen = dialog.selectedFiles();
  if (!chosen.isEmpty()) SetText(FEditLogFile, chosen.first().toStdString());
}

void TMainForm::OpenManualButtonClick() {
  THalvernFileLauncher launcher(OnlineDocumentationAddress());
  launcher.Execute();
}

TMainForm::~TMainForm() = default;

bool TMainForm::IsCheckingForUpdate() const {
  return FUpdateCheck != nullptr && FUpdateCheck->IsRunning();
}

void TMainForm::done(int result) {
  // Every way of closing runs through done, so a running check is stopped and its thread joined
  // before the window goes.
  if (FUpdateCheck != nullptr) FUpdateCheck->Stop();
  TAbstractForm::done(result);
}

void TMainForm::CheckForUpdateButtonClick() {
  // The check that runs answers this click too.
  if (IsCheckingForUpdate()) return;
  try {
    // Replacing the check frees an earlier check that has already ended.
    FUpdateCheck = std::make_unique<TUpdateCheck>(this, FI18nManager, FOptions->Language(),
                                                  FSettings.ProductVersion);
    FUpdateCheck->Start([this](bool update_started) { UpdateCheckFinished(update_started); });
  } catch (const std::exception& error) {
    ShowApplicationError(error.what());
  }
}

void TMainForm::UpdateCheckFinished(bool update_started) {
  if (!update_started) return;
  // The setup replaces the program; edits not yet saved are dropped.
  FOptions.reset();
  // Rejected, so the caller does not save. This calls Stop from within the finished handler, which
  // the check allows because it has already marked itself ended.
  done(QDialog::Rejected);
}
