/*
 * Runs one update query on a worker thread and hands its answer back to this object's thread
 * through a queued call, where the outcome is shown and the finished handler is told. FStarted
 * keeps Start to one run. FRunning marks the span until the outcome is shown or Stop runs.
 * FStopRequested is the flag the worker's progress callback reads.
 */
#include "control/UpdateCheck.h"

#include <QMetaObject>
#include <utility>

#include "control/HalvernDialogs.h"
#include "control/HalvernMsgBox.h"
#include "control/fUpdateAssist.h"
#include "foundation/HalvernBuiltInText.h"
#include "update/HalvernURLDownload.h"

namespace {

void NoUpdateAvailableMsgBox(QWidget* owner) {
  THalvernMsgBox box(owner);
  box.Caption = HalvernBuiltInText(kNoUpdateAvailableCaption);
  box.Buttons = mbbOK;
  box.Icon = mbiInformation;
  box.Parent = mbpOwner;
  box.MsgText = {HalvernBuiltInText(kNoUpdateAvailableText)};
  box.Execute();
}

}  // namespace

TUpdateCheck::TUpdateCheck(QWidget* owner, const THalvernI18nManager& i18n,
                           const std::string& language, const std::string& product_version)
    : FOwner(owner),
      FForm(TAbstractForm::Create<TUpdateAssistForm>(i18n, product_version,
                                                     UpdateInfoURL(language))) {
  // Each progress report turns a requested stop into a user abort of the fetch.
  FForm->Manager().OnCheckProgress = [this](int64_t, int64_t, bool& user_abort) {
    user_abort = FStopRequested;
  };
}

TUpdateCheck::~TUpdateCheck() {
  Stop();
}

void TUpdateCheck::Start(TFinished finished) {
  if (FStarted) return;
  FStarted = true;
  FRunning = true;
  FFinished = std::move(finished);
  FWaitCursor.emplace();
  THalvernUpdateManager& manager = FForm->Manager();
  // The worker only touches the manager and then posts; everything shown happens in Checked on
  // this object's thread.
  FThread = std::thread([this, &manager] {
    bool available = false;
    QString error;
    try {
      available = manager.CheckForUpdate();
    } catch (const std::exception& exception) {
      error = QString::fromStdString(exception.what());
    }
    QMetaObject::invokeMethod(
        this, [this, available, error] { Checked(available, error); }, Qt::QueuedConnection);
  });
}

void TUpdateCheck::Stop() {
  FStopRequested = true;
  if (FThread.joinable()) FThread.join();
  FWaitCursor.reset();
  FRunning = false;
}

void TUpdateCheck::Checked(bool available, const QString& error) {
  // A stopped check shows nothing.
  if (!FRunning) return;
  // Joined here so the thread is no longer joinable when the check is later stopped or destroyed;
  // the worker has already posted its call and is ending.
  FThread.join();
  FWaitCursor.reset();
  const bool update_started = ShowOutcome(available, error);
  // Frees the manager, and with it a setup that was not started.
  FForm.reset();
  // Cleared before the handler runs, so it sees the check as ended and may call Stop, which then
  // has no thread left to join.
  FRunning = false;
  if (FFinished) FFinished(update_started);
}

bool TUpdateCheck::ShowOutcome(bool available, const QString& error) {
  if (!error.isEmpty()) {
    ShowApplicationError(error.toStdString());
    return false;
  }
  if (!available) {
    NoUpdateAvailableMsgBox(FOwner);
    return false;
  }
  return RunHalvernDialog(*FForm) == QDialog::Accepted;
}

std::vector<std::string> UpdateMessageTexts() {
  return {kNoUpdateInformation, kNoUpdateAvailableCaption, kNoUpdateAvailableText,
          kDamagedSetupText,    kUnverifiableSetupText,    kDownloadAbortedMessage,
          kAskUserAbortCaption, kAskUserAbortText,         kDownloadingText,
          kDownloadErrorText,   kDownloadAbortedText,      kDomainNotFoundText,
          kFileNotFoundText,    kUnknownDownloadErrorText};
}
