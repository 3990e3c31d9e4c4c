// Shared by the window tests: a dialog recorder that answers every modal
// dialog instead of a person, registry and configuration files in a
// temporary folder, and a stand-in for xdg-open that records how it was
// started.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/HalvernDialogs.h"
#include "options/FRLInfoServerOptions.h"
#include "support/Environment.h"
#include "support/TempFolder.h"

// The product language of the test process (see WindowTestMain.cpp).
inline constexpr const char* kTestProductLanguage = "EN";

// Saves a configuration file: the defaults a first start writes, changed by `change`.
void SaveConfiguration(const std::function<void(TFRLInfoServerOptions&)>& change);

// What one message box showed.
struct TShownMessage {
  std::string Caption;
  std::string Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QWidget* Parent = nullptr;
};

// Answers every dialog opened while it lives: message boxes with
// MessageAnswer (recording what they showed), file dialogs with
// FileDialogAnswer (cancel unless set), any other dialog (the update
// assistant) with OtherDialogAnswer (cancel unless set).
class TDialogRecorder {
 public:
  TDialogRecorder();

  std::vector<TShownMessage> Messages;
  QMessageBox::StandardButton MessageAnswer = QMessageBox::Ok;
  std::function<int(QFileDialog&)> FileDialogAnswer = [](QFileDialog&) {
    return static_cast<int>(QDialog::Rejected);
  };
  int FileDialogs = 0;
  std::function<int(QDialog&)> OtherDialogAnswer = [](QDialog&) {
    return static_cast<int>(QDialog::Rejected);
  };

 private:
  int Answer(QDialog& dialog);

  THalvernDialogRunnerScope FScope;
};

// A stand-in for xdg-open, first on PATH while it lives. It records its
// arguments and working folder and ends with the exit code set by
// SetExitCode, after SetSleep seconds.
class TLauncherStub {
 public:
  TLauncherStub();

  void SetExitCode(int exit_code) const;
  void SetSleep(int seconds) const;
  bool WasStarted() const;
  std::vector<std::string> Arguments() const;
  std::string WorkingFolder() const;
  const TTempFolder& Folder() const { return FFolder; }

 private:
  TTempFolder FFolder;
  std::optional<TEnvironmentVariable> FPath;
};
