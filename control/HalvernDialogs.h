// How the configuration program runs its modal dialogs (message boxes,
// folder and file choosers). Every one of them goes through
// RunHalvernDialog: in the program that is QDialog::exec; a test installs a
// runner that looks at the dialog and returns the answer a person would have
// given, so that no test waits for a click.
#pragma once

#include <functional>

class QDialog;

// Shows `dialog` modally and returns its result (QDialog::exec's value).
using THalvernDialogRunner = std::function<int(QDialog& dialog)>;

int RunHalvernDialog(QDialog& dialog);

// Installs a runner for the life of the object; the previous one comes back
// afterwards.
class THalvernDialogRunnerScope {
 public:
  explicit THalvernDialogRunnerScope(THalvernDialogRunner runner);
  ~THalvernDialogRunnerScope();
  THalvernDialogRunnerScope(const THalvernDialogRunnerScope&) = delete;
  THalvernDialogRunnerScope& operator=(const THalvernDialogRunnerScope&) = delete;

 private:
  THalvernDialogRunner FPrevious;
};
