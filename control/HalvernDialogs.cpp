/*
 * Keeps the current dialog runner in a function-local static. RunHalvernDialog uses that runner
 * when one is set and exec otherwise. Each scope swaps in its runner and restores the previous
 * one.
 */
#include "control/HalvernDialogs.h"

#include <QDialog>
#include <utility>

namespace {

THalvernDialogRunner& CurrentRunner() {
  static THalvernDialogRunner runner;
  return runner;
}

}  // namespace

int RunHalvernDialog(QDialog& dialog) {
  // An empty std::function tests false, so without a scope the dialog runs modally.
  return CurrentRunner() ? CurrentRunner()(dialog) : dialog.exec();
}

THalvernDialogRunnerScope::THalvernDialogRunnerScope(THalvernDialogRunner runner)
    : FPrevious(std::exchange(CurrentRunner(), std::move(runner))) {}

THalvernDialogRunnerScope::~THalvernDialogRunnerScope() {
  CurrentRunner() = std::move(FPrevious);
}
