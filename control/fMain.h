// TMainForm: the settings window of the configuration program. It shows the
// gateway's configuration on seven tabs (Info, Server-Verbindung,
// Plandatei, Protokollierung, Erweitert, Sprache, Hilfe) and works directly
// on the one configuration object: FormCreate fills the controls from it,
// "OK" copies the controls back into it, saves it and ends the window (each
// setting whose row names a control, in the order of the settings table:
// control/SettingControls.h);
// "Abbrechen", Esc and the title bar's close button end it without saving.
// A copy that fails ("OK" with a port or GUID that does not convert) or a
// save that fails is reported in the program's error box; nothing is
// written and the window stays open.
//
// The window also opens the online documentation and runs the update check
// (TUpdateCheck), which asks the update server while the window stays
// responsive: a click while a check runs does nothing, and a window that
// ends stops the check.
#pragma once

#include <memory>
#include <string>

#include "control/fAbstractForm.h"
#include "options/FRLInfoServerOptions.h"
#include "options/FRLSettings.h"

// The open-file dialog that chooses the request log.
inline constexpr const char* kLogFileDialogTitle = "Wählen Sie eine Log-Datei aus";
inline constexpr const char* kLogFileDialogFilter = "Log-Dateien (*.log)";

class QLabel;
class QLineEdit;
class QTabWidget;
class THalvernPanel;
class TUpdateCheck;

// What the window shows besides the configuration.
struct TMainFormSettings {
  // The product version for the Info tab's "Version %s"; empty when unknown.
  std::string ProductVersion;
  // Shown in the web-site folder field when the configuration names none.
  std::string DefaultSitesPath;
  // The program file whose legal notice the Info tab shows; the running
  // program when empty.
  std::string ProgramFile;
  // The configuration file did not load: "OK" keeps it as "<file>.bak"
  // before it writes the new one.
  bool KeepBrokenFile = false;
};

// The online documentation: $FERULAN_DOCUMENTATION_URL when set and not
// empty, else the vendor's documentation page.
inline constexpr const char* kOnlineDocumentationVariable = "FERULAN_DOCUMENTATION_URL";
inline constexpr const char* kDefaultOnlineDocumentationAddress =
    "https://help.quelmar-systems.example/ferulan6/infoserver/";
std::string OnlineDocumentationAddress();

class TMainForm : public TAbstractForm {
  Q_OBJECT
  friend class TAbstractForm;

 public:
  ~TMainForm() override;

  // The configuration object; none once the window has ended.
  TFRLInfoServerOptions* Options() const { return FOptions.get(); }
  QTabWidget* PageControl() const { return FPageControl; }
  // From "Auf Aktualisierungen überprüfen" until the check has shown what
  // it found.
  bool IsCheckingForUpdate() const;

  // Esc and the title bar's close button: like "Abbrechen".
  void reject() override;
  // Every end of the window: a running update check is stopped first.
  void done(int result) override;

 protected:
  TMainForm(const THalvernI18nManager& i18n, std::unique_ptr<TFRLInfoServerOptions> options,
            TMainFormSettings settings);

  // Shows the Info tab and fills the controls from the configuration.
  void FormCreate() override;

 private:
  QWidget* CreateInfoTab();
  QWidget* CreateServerTab();
  QWidget* CreatePlanTab();
  QWidget* CreateLogTab();
  QWidget* CreateExtendedTab();
  QWidget* CreateLanguageTab();
  QWidget* CreateHelpTab();
  THalvernPanel* CreateButtonBar();

  void FillInfoTab();
  // Shows every setting that has a control; an empty SitesPath as the
  // default web-site folder.
  void FillSettingControls();
  // Copies the controls into the configuration object; a port or GUID that
  // does not convert raises EConvertError, leaving the values before it
  // copied.
  void StoreControls();
  // The control of `setting`, found by its object name.
  QWidget& SettingControl(const TFRLSetting& setting) const;

  void OkButtonClick();
  void CancelButtonClick();
  void bntChooseSitesPathFolderClick();
  void SelectDataFolderButtonClick();
  void OpenManualButtonClick();
  void CheckForUpdateButtonClick();
  void UpdateCheckFinished(bool update_started);

  const THalvernI18nManager& FI18nManager;
  std::unique_ptr<TFRLInfoServerOptions> FOptions;
  TMainFormSettings FSettings;
  // The last update check; kept after it has ended until the next click or
  // the window's end.
  std::unique_ptr<TUpdateCheck> FUpdateCheck;
  QTabWidget* FPageControl = nullptr;
  QLabel* FVersionLabel = nullptr;
  QLabel* FLegalCopyrightLabel = nullptr;
  // The fields that the choosers fill.
  QLineEdit* FEditSitesPath = nullptr;
  QLineEdit* FEditLogFile = nullptr;
};
