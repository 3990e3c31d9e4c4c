// TUpdateCheck: the update check behind the settings window's button "Auf
// Aktualisierungen überprüfen". It asks the update server whether a newer
// setup is offered and, when one is, runs the update assistant
// (TUpdateAssistForm), which downloads, verifies and starts it.
//
// The question goes out on a thread of the check's own, so that the window
// stays responsive however long the server takes to answer: Start returns
// at once and the wait cursor shows while the check runs. Its answer
// reaches the window's thread through a queued call; there the check shows
// the "no update" box over its owner, the program's error box for a failed
// check ("Es stehen keine Update-Informationen zur Verfügung!"), or the
// update assistant, and then tells the finished handler whether the user
// started the setup: the program must then end without saving.
//
// Stop (and destroying the check) ends a check that still runs: the fetch
// is stopped, its thread joined, and nothing is shown afterwards.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/HalvernWaitCursor.h"
#include "update/HalvernUpdateManager.h"

class QWidget;
class THalvernI18nManager;
class TUpdateAssistForm;

// The box that says the installed version is the newest.
inline constexpr const char* kNoUpdateAvailableCaption = "Ferulan Server";

class TUpdateCheck : public QObject {
  Q_OBJECT

 public:
  // Called on the window's thread once the check has shown what it found:
  // true when the user started the setup. The check calls it as its last
  // step, so the handler may stop the check but not free it.
  using TFinished = std::function<void(bool update_started)>;

  // A check for a newer setup of `product_version` in the update
  // information for `language`; its boxes belong to `owner`.
  TUpdateCheck(QWidget* owner, const THalvernI18nManager& i18n, const std::string& language,
               const std::string& product_version);
  ~TUpdateCheck() override;

  // Starts asking the update server; a check runs once only.
  void Start(TFinished finished);
  // From Start until the answer has been shown or the check was stopped.
  bool IsRunning() const { return FRunning; }
  void Stop();

 private:
  // On the window's thread once the checking thread has ended.
  void Checked(bool available, const QString& error);
  // Shows what the check found; true when the user started the setup.
  bool ShowOutcome(bool available, const QString& error);

  QWidget* FOwner;
  std::unique_ptr<TUpdateAssistForm> FForm;
  TFinished FFinished;
  std::thread FThread;
  std::atomic<bool> FStopRequested{false};
  bool FStarted = false;
  bool FRunning = false;
  std::optional<THalvernWaitCursorScope> FWaitCursor;
};

// The messages of the update check and the assistant, for the language files.
std::vector<std::string> UpdateMessageTexts();
