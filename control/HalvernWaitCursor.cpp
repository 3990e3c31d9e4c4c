#include "control/HalvernWaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

THalvernWaitCursor& THalvernWaitCursor::Instance() {
  static THalvernWaitCursor instance;
  return instance;
}

void THalvernWaitCursor::Start() {
  // Qt keeps the cursor it replaces and gives it back on restore.
  if (FWaitCount == 0) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  ++FWaitCount;
}

void THalvernWaitCursor::Stop() {
  if (FWaitCount == 0) return;
  --FWaitCount;
  if (FWaitCount == 0) QGuiApplication::restoreOverrideCursor();
}
