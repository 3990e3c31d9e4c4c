// TUpdateAssistForm: the update assistant's wizard. It is shown once the
// update check has found a newer setup, and leads through four pages:
// "Welcome" (an update is available), "Download" (progress while the setup
// is fetched and verified), "Ready" (start it) and "Error" (why not). The
// pages are switched by the buttons' handlers only; the buttons each page
// allows are set whenever the page changes.
//
// The download runs on a thread of its own so that the window stays
// responsive: its progress reaches the window through queued calls, and
// "Abbrechen" (or closing the window) stops it through an atomic flag. A
// window asked to close during a download closes once the download has
// stopped, and never starts the setup. "&Starten" hands the verified setup
// to the desktop and closes the window with the OK result; a setup that
// does not start is reported in the program's error box, and the window
// stays open on "Ready".
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "control/fAbstractForm.h"
#include "update/HalvernUpdateManager.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

inline constexpr const char* kConnectingText = "Verbindung mit Server aufbauen...";
inline constexpr const char* kDownloadingText = "Download";
inline constexpr const char* kDownloadAbortedMessage = "Der Download wurde vorzeitig abgebrochen!";
inline constexpr const char* kAskUserAbortCaption = "Bestätigen";
inline constexpr const char* kAskUserAbortText = "Möchten Sie den Asisstenten vorzeitig schließen?";

enum TUpdateAssistPage { uapWelcome, uapDownload, uapReady, uapError };

class TUpdateAssistForm : public TAbstractForm {
  Q_OBJECT
  friend class TAbstractForm;

 public:
  ~TUpdateAssistForm() override;

  THalvernUpdateManager& Manager() { return *FManager; }
  TUpdateAssistPage ActivePage() const;
  // The text of the "Error" page.
  QString ErrorMessage() const;
  bool IsDownloading() const { return FDownload.joinable(); }

  // Esc and the title bar's close button: like "Abbrechen".
  void reject() override;

 protected:
  // `product_version`: the installed version; `update_url`: where the
  // update information lies.
  TUpdateAssistForm(const THalvernI18nManager& i18n, std::string product_version,
                    std::string update_url);

  // Makes the manager, shows "Welcome" and sets the buttons.
  void FormCreate() override;

 private:
  // A page: its header band, below it `content` from the top down.
  QWidget* CreatePage(const char* name, const char* title, const QString& symbol,
                      std::initializer_list<QWidget*> content);
  QWidget* CreateWelcomePage();
  QWidget* CreateDownloadPage();
  QWidget* CreateReadyPage();
  QWidget* CreateErrorPage();
  QWidget* CreateButtonBar();
  void ShowPage(TUpdateAssistPage page);
  void ShowError(const QString& message);

  void PageControlChange();
  void ForewardButtonClick();
  void StartButtonClick();
  // Hands the verified setup to the desktop; raises when it did not start.
  void LaunchSetup();
  void CancelButtonClick();
  void BackButtonClick();
  // On the download's thread: hands the progress to the window and answers
  // with the abort flag.
  void DownloadProgress(int64_t total_file_size, int64_t total_bytes_transferred, bool& user_abort);
  void ShowProgress(int64_t total_file_size, int64_t total_bytes_transferred);
  // On the window's thread once the download's thread has ended.
  void DownloadFinished(bool complete, const QString& error);
  void StopDownload();

  std::string FProductVersion;
  std::string FUpdateURL;
  std::unique_ptr<THalvernUpdateManager> FManager;
  std::thread FDownload;
  std::atomic<bool> FUserAbort{false};
  // The progress step last handed to the window; the download's thread only.
  int FPostedStep = -1;
  // The window was asked to close while the download ran.
  bool FCloseWhenStopped = false;

  QStackedWidget* FPageControl = nullptr;
  QLabel* FProgressLabel = nullptr;
  QProgressBar* FProgressBar = nullptr;
  QLabel* FErrorLabel = nullptr;
  QPushButton* FBackButton = nullptr;
  QPushButton* FForewardButton = nullptr;
  QPushButton* FStartButton = nullptr;
  QPushButton* FCancelButton = nullptr;
};
