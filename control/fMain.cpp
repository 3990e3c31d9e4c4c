// The settings window's behaviour: filling the controls from the
// configuration, copying them back, and the handlers of its buttons. Its
// controls are built in fMainPages.cpp.
#include "control/fMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "control/HalvernDialogs.h"
#include "control/HalvernFileLauncher.h"
#include "control/HalvernFileVersion.h"
#include "control/HalvernFolderBrowser.h"
#include "control/HalvernMsgBox.h"
#include "control/HalvernTextFormat.h"
#include "control/HalvernWaitCursor.h"
#include "control/MainFormValues.h"
#include "control/UpdateCheck.h"
#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"
#include "foundation/HalvernTypes.h"

namespace {

std::string TextOf(const QLineEdit* edit) {
  return edit->text().toStdString();
}

void SetText(QLineEdit* edit, const std::string& text) {
  edit->setText(QString::fromStdString(text));
}

// The folder the web-site folder chooser preselects when the field is empty.
constexpr const char* kDefaultBrowseFolder = "/";

}  // namespace

std::string OnlineDocumentationAddress() {
  const char* address = std::getenv(kOnlineDocumentationVariable);
  return address != nullptr && *address != '\0' ? address : kDefaultOnlineDocumentationAddress;
}

void TMainForm::FormCreate() {
  FPageControl->setCurrentIndex(0);
  FillInfoTab();
  FillServerTab();
  FillLogTab();
  FillPlanTab();
  FillLanguageTab();
  FillExtendedTab();
}

void TMainForm::FillInfoTab() {
  FVersionLabel->setText(QString::fromStdString(
      FormatWithTexts(FVersionLabel->text().toStdString(), {FSettings.ProductVersion})));
  const THalvernFileVersion version = FSettings.ProgramFile.empty()
                                          ? THalvernFileVersion()
                                          : THalvernFileVersion(FSettings.ProgramFile);
  FLegalCopyrightLabel->setText(QString::fromStdString(version.LegalCopyright()));
}

void TMainForm::FillServerTab() {
  SetText(FEditServerIPAdress, FOptions->ServerAddress());
  const uint32_t port = ShownServerPort(FOptions->ServerPort());
  FEditServerPort->setValue(static_cast<int>(std::min<uint32_t>(port, 65535)));
  SetText(FEditUsername, FOptions->Username());
  SetText(FEditPassword, FOptions->Password());
  SetText(FEditSitesPath,
          FOptions->SitesPath().empty() ? FSettings.DefaultSitesPath : FOptions->SitesPath());
}

void TMainForm::FillLogTab() {
  const TFRLInfoServerLogOptions& log = FOptions->LogOptions();
  FRadioButtonLogOn->setChecked(log.IsActive());
  FRadioButtonLogOff->setChecked(!log.IsActive());
  SetText(FEditLogFile, log.FilePath());
  FchkIPAdress->setChecked(log.LogFields().Contains(lfIPAddress));
  FchkDateTime->setChecked(log.LogFields().Contains(lfDate));
  FchkBrowser->setChecked(log.LogFields().Contains(lfBrowser));
  FchkURL->setChecked(log.LogFields().Contains(lfURL));
}

void TMainForm::FillPlanTab() {
  SetText(FEditPlandateiGUID, FOptions->FileID().ToString());
  SetText(FEditPlandateiName, FOptions->PlanDatei());
}

void TMainForm::FillLanguageTab() {
  FGivenLanguage = FOptions->Language();
  int shown = -1;
  for (int i = 0; i < FLanguageComboBox->count(); ++i) {
    if (SameTextAscii(FLanguageComboBox->itemData(i).toString().toStdString(), FGivenLanguage)) {
      shown = i;
    }
  }
  FLanguageComboBox->setCurrentIndex(shown);
}

void TMainForm::FillExtendedTab() {
  FPollingSpinEdit->setValue(PollingMinutes(FOptions->PollTime()));
}

void TMainForm::StoreControls() {
  TFRLInfoServerOptions& options = *FOptions;
  options.SetServerAddress(TextOf(FEditServerIPAdress));
  options.SetServerPort(static_cast<uint32_t>(StrToInt(FEditServerPort->text().toStdString())));
  options.SetUsername(TextOf(FEditUsername));
  options.SetPassword(TextOf(FEditPassword));
  options.SetSitesPath(TextOf(FEditSitesPath));

  TFRLInfoServerLogOptions& log = options.LogOptions();
  log.SetIsActive(FRadioButtonLogOn->isChecked());
  log.SetFilePath(TextOf(FEditLogFile));
  TFRLInfoServerLogFields fields;
  fields.Set(lfIPAddress, FchkIPAdress->isChecked());
  fields.Set(lfDate, FchkDateTime->isChecked());
  fields.Set(lfBrowser, FchkBrowser->isChecked());
  fields.Set(lfURL, FchkURL->isChecked());
  log.SetLogFields(fields);

  THalvernGuid file_id;
  file_id.SetAsString(TextOf(FEditPlandateiGUID));
  options.SetFileID(file_id.Value());
  options.SetPlanDatei(TextOf(FEditPlandateiName));
  options.SetPollTime(PollTimeOfText(FPollingSpinEdit->text().toStdString()));
  options.SetLanguage(
      LanguageToStore(FGivenLanguage, FLanguageComboBox->currentData().toString().toStdString()));
}

void TMainForm::OkButtonClick() {
  try {
    const THalvernWaitCursorScope wait_cursor;
    StoreControls();
    if (FSettings.KeepBrokenFile && std::filesystem::exists(FOptions->FilePath())) {
      FRLKeepBrokenConfigurationFile(FOptions->FilePath());
    }
    FSettings.KeepBrokenFile = false;
    FOptions->SavePreferences();
  } catch (const std::exception& error) {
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
  if (FUpdateCheck != nullptr) FUpdateCheck->Stop();
  TAbstractForm::done(result);
}

void TMainForm::CheckForUpdateButtonClick() {
  // The check that runs answers this click too.
  if (IsCheckingForUpdate()) return;
  try {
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
  done(QDialog::Rejected);
}
